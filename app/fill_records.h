// The editor's records: the fill pattern, the heads of the system and course
// configuration files, and the marker frame. Plain types only; the variables that
// hold them during a run are in run_state.h.
#pragma once
#include <cstdint>

// One 16 x 16 pattern: 16 rows from the top, 2 bytes a row, the first byte holding
// the left eight pixels with its most significant bit leftmost; 1 = foreground.
struct FillPattern {
    uint8_t bytes[32];
};
static_assert(sizeof(FillPattern) == 32);

constexpr int16_t MAX_LIBRARY_PATTERNS = 2047; // count x 32 must stay below 64 KiB
constexpr int16_t CURRENT_FILL_COUNT = 15;
constexpr int16_t PATTERNS_PER_BLOCK = 20;

// The first 102 bytes of the system configuration file.
struct SystemConfig {
    char system_directory[96]; // ends in a zero byte, carries its closing backslash
    int8_t resolution_level;   // 0, 2 refused; 1 Med/High; 3+ also Vhi; negative as 1
    uint8_t unused[5];
};
static_assert(sizeof(SystemConfig) == 102);

// The first 736 bytes of the course file.
struct CourseConfig {
    uint8_t unused[256];                   // written back exactly as read
    FillPattern fills[CURRENT_FILL_COUNT]; // the course's Current Fills
};
static_assert(sizeof(CourseConfig) == 736);

// The frame drawn around the current library pattern.
struct MarkerFrame {
    int16_t x1, y1, x2, y2;
};
