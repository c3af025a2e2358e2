// The shared records of the fill editor: fill patterns, the library in memory, the
// heads of the system and course configuration files, and the run state they share.
#pragma once
#include <cstdint>
#include <memory>
#include "app/keycodes.h"
#include "gfx/kit.h"

// One 16 x 16 pattern: 16 rows from the top, 2 bytes a row, the first byte holding
// the left eight pixels with its most significant bit leftmost; 1 = foreground.
struct FillPattern {
    uint8_t bytes[32];
};
static_assert(sizeof(FillPattern) == 32);

constexpr int16_t MAX_LIBRARY_PATTERNS = 2047; // count x 32 must stay below 64 KiB
constexpr int16_t CURRENT_FILL_COUNT = 15;

struct FillLibrary {
    int16_t count;                          // number of patterns
    std::unique_ptr<FillPattern[]> patterns; // exactly count patterns; none when 0
};

// The first 102 bytes of the system configuration file.
struct SystemConfig {
    char system_directory[96]; // ends in a zero byte, carries its closing backslash
    int8_t resolution_level;   // 0, 2 refused; 1 Med/High; 3+ also Vhi; negative as 1
    uint8_t unused[5];
};
static_assert(sizeof(SystemConfig) == 102);

// The first 736 bytes of the course file.
struct CourseConfig {
    uint8_t unused[256];                  // written back exactly as read
    FillPattern fills[CURRENT_FILL_COUNT]; // the course's Current Fills
};
static_assert(sizeof(CourseConfig) == 736);

extern SystemConfig system_config;
extern CourseConfig course_config;
extern FillLibrary fill_library;

// Run state of the main loop.
extern FillPattern current_fills[CURRENT_FILL_COUNT];
extern int16_t current_index; // 1-based current library pattern
extern int16_t current_block; // 0-based library block on screen
extern int16_t graphics_mode; // 5 Med, 6 High, 7 Vhi
extern KeyCode last_key;      // the last key read by the main loop and its screens

// The one grid: the kit's user fill pattern and the pattern editor's working copy.
extern PatternGrid pattern_grid;

// Drawing constants, given their values once by set_defaults.
extern int16_t BACKGROUND_COLOUR; // 0
extern int16_t FOREGROUND_COLOUR; // 7
extern int16_t HIGHLIGHT_COLOUR;  // 9
extern int16_t SOLID_PATTERN;     // 1
extern int16_t USER_PATTERN;      // 6
constexpr int16_t PATTERNS_PER_BLOCK = 20;
