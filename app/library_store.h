// The Fill Library: its file TALVO.FIL (a signed 16-bit count, then the patterns),
// where it is looked for, how a missing one is made, and the list operations.
#pragma once
#include <cstdint>
#include <span>
#include <string>

// The library path: "..\WORK\TALVO.FIL" when ..\WORK exists, else ".\TALVO.FIL".
const char* locate_library();
// The path locate_library chose ("" before it was called).
const char* library_dos_path();
bool library_exists();
void create_library(); // from current_fills; fatal_error on failure
void load_library();   // fatal_error on failure; keeps the file open
// The count and patterns of the library's file as load_library read them (they stay so
// for the run, whatever the library in memory becomes); empty before a load and for an
// empty file.
std::span<const uint8_t> library_as_loaded();
// Inserts a zeroed pattern after `index` (0..count), which then names it; false
// (library unchanged) when the library is full or memory runs out.
bool insert_pattern(int16_t& index);
// Removes pattern `index` (1..count) and adjusts the index.
void delete_pattern(int16_t& index);
// Writes the library over the head of its file and closes it; false with `error`
// (the old file left whole) when it cannot be written. `kept`, when given, says
// whether this session's library is on disk: in the file, or kept beside it.
bool save_library(std::string& error, bool* kept = nullptr);
