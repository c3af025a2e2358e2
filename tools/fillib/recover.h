// fillib recover: what filledit keeps of sessions whose versions could not go over their
// files: the versions in the recovery folder (with the file each is a version of), the
// versions kept beside the files (NAME.x01 ... NAME.x99), and the journals of sessions
// still running or ended without saving; and removing a kept version once merged.
#pragma once
#include <string>
#include <vector>

struct RecoverRequest {
    std::vector<std::string> files; // whose side versions to list; none: those the records name
    std::string remove;             // a kept version to remove ("" for none)
};
int run_recover_command(const RecoverRequest& request);
