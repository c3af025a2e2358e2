// The run state of the fill editor: every variable the main loop and its screens
// share, defined in run_state.cpp, and the one way to put them back as a new
// process has them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "app/fill_records.h"
#include "gfx/kit.h"
#include "ui/keycodes.h"

// How the library's block is let go, and how many patterns it has room for: the block
// that Add makes has room for the most a library holds, so that later Adds and Deletes
// move the patterns within it. A block made anywhere else (a plain heap block) says 0:
// room for its count only. The room travels with the block, whoever moves it.
struct PatternBlockDelete {
    int16_t room = 0;
    PatternBlockDelete() = default;
    PatternBlockDelete(int16_t patterns) : room(patterns) {}
    PatternBlockDelete(const std::default_delete<FillPattern[]>&) {}
    void operator()(FillPattern* block) const { delete[] block; }
};

struct FillLibrary {
    int16_t count; // number of patterns
    // count patterns (the block may have room for more); none when 0
    std::unique_ptr<FillPattern[], PatternBlockDelete> patterns;
};

extern SystemConfig system_config;
extern CourseConfig course_config;
// The course file's name ("NAME.CRS"), built once from the first argument by
// read_configuration; empty until then. write_course_config writes to it.
extern std::string course_file;
extern FillLibrary fill_library;

extern FillPattern current_fills[CURRENT_FILL_COUNT];
extern int16_t current_index;  // 1-based current library pattern
extern int16_t current_block;  // 0-based library block on screen
extern int16_t graphics_mode;  // 5 Med, 6 High, 7 Vhi
extern KeyCode last_key;       // the last key read by the main loop and its screens
extern int16_t copy_selection; // 0-based Current Fill under Copy's frame, kept between Copies
extern MarkerFrame marker_frame;
extern int16_t library_heading_length; // characters of the library heading last drawn

// The one grid: the kit's user fill pattern and the pattern editor's working copy.
extern PatternGrid pattern_grid;

// The drawing constants: the colours and fill slots every screen draws with (the
// original gave them these values in set_defaults and never changed them).
constexpr int16_t BACKGROUND_COLOUR = 0;
constexpr int16_t FOREGROUND_COLOUR = 7;
constexpr int16_t HIGHLIGHT_COLOUR = 9;
constexpr int16_t SOLID_PATTERN = 1;
constexpr int16_t USER_PATTERN = 6;

// Puts every variable above back as a fresh process has them, and then every module's
// own state, of the app, the toolkit, the kit and the machine, each registered by its
// module (machine/state_reset.h), for tests and fuzzing, which run the program many
// times in one process.
void reset_run_state();
