// Support for the robustness tests (faults, crashes, hostile inputs): runs of the
// program on several threads at once, the listing of an installation's files, and
// the checks every such run must pass.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/harness.h"

using Env = std::vector<std::pair<std::string, std::string>>;

// Runs the jobs on as many threads as the machine has cores; results in job order.
std::vector<RunResult> run_parallel(const std::vector<std::function<RunResult()>>& jobs);

// Every file and folder below `dir`, as paths relative to it, sorted; folders end in '/'.
std::vector<std::string> list_tree(const std::string& dir);

// The names in `after` that `before` lacks, and that are not in `allowed`.
std::vector<std::string> unexpected_entries(const std::vector<std::string>& before,
                                            const std::vector<std::string>& after,
                                            const std::vector<std::string>& allowed = {});

// False when standard error carries a sanitizer's report or the program's own
// words for a crash; the program's messages are allowed.
bool no_sanitizer_report(const std::string& err);

// The line FILLEDIT_FAULT writes when its fault hits; empty when it never did.
std::string fault_hit_line(const std::string& err);

// The console text of fatal_error with `message`.
std::string fatal_screen(const std::string& message);
