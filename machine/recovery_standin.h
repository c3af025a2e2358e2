// Stand-in for the recovery module until it lands: where this program keeps what it
// recovers, keeping a version beside its file (else in the recovery folder), and the
// record of the version each kept version started from.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/safe_save.h"

// $XDG_STATE_HOME/filledit (else ~/.local/state/filledit); "" when neither is set.
std::string state_folder();
std::string recovery_folder();
bool keep_version(const std::string& target, const std::vector<uint8_t>& bytes,
                  const std::vector<uint8_t>& base, SaveResult& result);
bool record_base(const std::string& version, const std::vector<uint8_t>& base);
bool find_base(const std::string& version, std::vector<uint8_t>& base);
