// The run state of the fill editor, defined in one place, and reset_run_state.
#include "app/run_state.h"

#include "machine/state_reset.h"

SystemConfig system_config;
CourseConfig course_config;
std::string course_file;
FillLibrary fill_library;

FillPattern current_fills[CURRENT_FILL_COUNT];
int16_t current_index = 1;
int16_t current_block = 0;
int16_t graphics_mode = 5;
KeyCode last_key = NO_KEY;
// Starts on the first fill and stays where the last Copy left it, cancelled or not.
int16_t copy_selection = 0;
// The frame of the first slot, so that the first erase is harmless.
MarkerFrame marker_frame = {8, 68, 62, 112};
int16_t library_heading_length = 0;

PatternGrid pattern_grid = {16, 16, {}};

void reset_run_state()
{
    system_config = SystemConfig{};
    course_config = CourseConfig{};
    course_file.clear();
    fill_library.count = 0;
    fill_library.patterns.reset();
    for (FillPattern& fill : current_fills)
        fill = FillPattern{};
    current_index = 1;
    current_block = 0;
    graphics_mode = 5;
    last_key = NO_KEY;
    copy_selection = 0;
    marker_frame = {8, 68, 62, 112};
    library_heading_length = 0;
    pattern_grid = {16, 16, {}};
    // Every module's own state, the app's first and the machine's last.
    state_reset_all();
}
