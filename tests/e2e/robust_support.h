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

// A session whose keys come down a pipe, so that others can act on its files while it
// runs. The first keys are taken once start-up is over (the files are loaded then).
struct PipedSession {
    Running running;
    int keys = -1; // the pipe's writing end
};
PipedSession start_piped_session(const Install& install, const std::string& first_keys,
                                 const Env& env = {});
// Sends keys and waits (at most 5 s) until the program has read them.
void send_keys(PipedSession& session, const std::string& keys);
// Waits (at most 5 s) until the program has acted on every key sent and waits for more:
// asleep in ppoll on its script (as /proc/PID/syscall says). False when it never did.
bool waiting_for_keys(const PipedSession& session);
// Sends the last keys, ends the input and waits for the run to end.
RunResult end_piped_session(PipedSession& session, const std::string& last_keys);

// Runs the built fillib in `folder` with `args`.
RunResult run_fillib(const Install& install, const std::string& folder,
                     const std::vector<std::string>& args);

// Two writers of one library. Session A loads it (5 patterns and a tail); meanwhile the
// other writer (a second session that adds a pattern, or fillib inverting pattern 2)
// changes it and ends; then A deletes pattern 1 and quits. A's run gets `env_of_a`.
struct TwoWriters {
    RunResult a;
    Bytes library; // TALVO.FIL afterwards
    bool side_exists = false;
    Bytes side;                     // TALVO.F01, A's version kept beside
    std::vector<std::string> extra; // entries of drive C: that were not there before A
};
TwoWriters run_two_writers(bool other_is_fillib, const Env& env_of_a = {});
// The library as the other writer leaves it, alone on the same start.
Bytes other_writers_library(bool other_is_fillib);
// A's version: pattern 1 deleted from the start, the old bytes beyond its head kept.
Bytes first_writers_library();
