// The system configuration file and the course file: reading their heads at
// start-up, and writing the course head back at the end.
#pragma once
#include <string>

// Fills system_config, course_config and course_file; every failure ends in fatal_error.
void read_configuration(int argc, char** argv);
// The course file name ("%s.CRS") from the first argument; false when it names none.
bool course_file_name(const char* argument, std::string& name);
// Writes course_config over the head of course_file, keeping what lies beyond it.
// False with `error` (the old file left whole) when it cannot be written. `kept`, when
// given, says whether this session's course head is on disk: in the file, or beside it.
bool write_course_config(std::string& error, bool* kept = nullptr);
