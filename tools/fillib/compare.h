// fillib's commands that compare and merge versions of a library or course file: diff
// (which patterns were added, removed or changed, as text or as a picture), text (one
// line a pattern, for git's textconv) and merge (three ways, from the version both
// started from).
#pragma once
#include <string>

#include "tools/fillib/pattern_diff.h"

// Whether the file is a course file by its name: NAME.CRS, its backup NAME.CBK or a
// version kept beside it, NAME.C01 to NAME.C99 (any case).
bool named_as_course(const std::string& path);

// fillib diff A B [--sheet OUT.png]: courses when `course` (or both are named so).
int run_diff_command(const std::string& a, const std::string& b, bool course,
                     const std::string& sheet);
// fillib text FILE.
int run_text_command(const std::string& file, bool course);

struct MergeRequest {
    std::string mine, theirs;
    std::string base; // "": the one recorded for either side
    std::string out;  // "": MINE itself, replaced through the safe save with a backup
    bool course = false;
    MergeSide side = MergeSide::none;
};
int run_merge_command(const MergeRequest& request);
