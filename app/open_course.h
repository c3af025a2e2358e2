// `filledit --open [FILE.CRS]`: a course opened as desktop programs open files. The
// run is set up as if the authoring system had started it from the course's folder
// with cX<NAME>: drive C: is TALVO_DRIVE_C, or when that is unset the nearest folder
// at or above the course that holds TALVO.CFG. Without a file, the course last opened
// so is opened again (its path kept in $XDG_STATE_HOME/filledit/last-course); the
// first time, a personal installation is made in $XDG_DATA_HOME/talvo (as
// `fillib init` makes one) and its course is opened.
#pragma once
#include <string>

// Sets the run up for `file` (null: the last course, or the first installation's):
// enters the course's folder, maps drive C: where TALVO_DRIVE_C is unset, says on
// standard error which folder drive C: is and why, and gives the course argument.
// False when the course cannot be reached: open_course_failed() then says why, for
// the start-up's fatal error once the screen is up.
bool open_course(const char* file, std::string& argument);

// Why the last open_course failed: the start-up message and the file and reason for
// the fatal error's cause. Empty message when it did not.
struct OpenFailure {
    const char* message = nullptr;
    std::string path;
    std::string reason;
};
const OpenFailure& open_course_failed();

// Once start-up got through: keeps the course that --open opened as the last course.
// Does nothing for a run started without --open. A record that cannot be written
// costs a line on standard error, nothing more.
void remember_opened_course();

// The file that keeps the last course; "" when neither XDG_STATE_HOME nor HOME
// names an absolute folder.
std::string last_course_record();

// Forgets what this run opened (for the tests' fresh run state).
void reset_open_course();
