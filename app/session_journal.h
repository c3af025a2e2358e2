// The session journal: each change that reaches the library or the Current Fills is on
// disk, whole and synced, in $XDG_STATE_HOME/filledit/journals/ before the next key is
// read, so that a run killed or crashed loses nothing it had committed. A run that ends
// by saving removes its journal; the next start on the same library or course turns the
// journal of a run that did not end into recovered versions of the files, and goes on
// with the files as they are on disk. A run holds a lock on its journal for as long as it
// lives: a journal whose lock can be taken belongs to a run that is gone.
#pragma once
#include <string>

// After the library is loaded: recovers the journals of runs that ended without saving
// on this library or course file (standard error says where their versions went), and
// keeps the files as loaded for this run's journal, which its first change makes. A
// journal that cannot be made is said once on standard error; the run goes on without it.
void journal_start(const char* library_dos_path, const char* course_dos_path);
// Puts on disk what changed in the library and the Current Fills since the last call
// (nothing when nothing did).
void journal_commit();
// The run ended by saving. With `kept` (each file's version is in the file, or kept
// beside it or in the recovery folder) the journal is removed; without, it stays for
// the next start, and standard error says so.
void journal_finish(bool kept);
// The journal's path while the run has one ("" otherwise).
const std::string& journal_file_path();
// For reset_run_state: lets go of this run's journal as an ended process would.
void reset_journal();
