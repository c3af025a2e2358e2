// The spine of the fill editor: start-up in its fixed order, the main command loop,
// the commands it dispatches, the end that writes both files back, and the fatal
// error exit of start-up.
#include "app/filledit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/config_files.h"
#include "app/copy_fill.h"
#include "app/fatal_error.h"
#include "app/fill_display.h"
#include "app/library_store.h"
#include "app/open_course.h"
#include "app/pattern_editor.h"
#include "app/run_state.h"
#include "app/session_journal.h"
#include "gfx/kit.h"
#include "machine/dos_file.h"
#include "machine/machine.h"
#include "machine/machine_start.h"
#include "machine/text_console.h"
#include "ui/confirm.h"
#include "ui/key_input.h"
#include "ui/line_entry.h"
#include "ui/select_field.h"
#include "ui/window_stack.h"
#include "ui/window_text.h"

// The graphics mode of the first resolution choice: choice i is mode MED_MODE + i.
constexpr int16_t MED_MODE = 5;
static const char* const RESOLUTION_TEXTS[3] = {"Med", "High", "Vhi"};
static const char* resolution_choices[3];

// The driver path: the system directory followed by "VGA.DEV", in 80 bytes.
constexpr int PATH_BUFFER_SIZE = 80;
static char driver_path[PATH_BUFFER_SIZE];

// The library's path as start-up found it (held by the library store), for the report
// of a failed save.

// The three shorthands of the main loop's screens: a window cascaded over the one
// below (recolouring it), a text in it with no padding, and closing the top window.
static void window(int16_t width, int16_t rows)
{
    open_window(PLACE_CASCADE, 0, 0, width, rows, 1);
}

static void text(int16_t column, int16_t row, uint8_t style, const char* s)
{
    text_at(column, row, 0, style, s);
}

static void close_top()
{
    close_window(1);
}

void set_defaults()
{
    graphics_mode = MED_MODE;
    build_key_table();
}

// Names the course, the library file and the mode for the window's title.
static void describe_run()
{
    const std::string course = course_file.substr(0, course_file.rfind('.'));
    const char* library_path = library_dos_path();
    const char* library = std::strrchr(library_path, '\\');
    const int mode = std::clamp<int>(graphics_mode - 5, 0, 2);
    machine_describe_run(course.c_str(), library ? library + 1 : library_path,
                         RESOLUTION_TEXTS[mode]);
}

// Both panels and the marker under "Please wait..."; after Delete without the
// Current Fills, which it cannot change.
static void redraw(bool with_current_fills)
{
    window(14, 1);
    text(1, 1, TEXT_STYLE_PLAIN, "Please wait...");
    if (with_current_fills)
        draw_current_fills();
    draw_library_block(current_block);
    mark_library_pattern(current_index);
    close_top();
}

static void open_menu_window(bool with_title)
{
    if (with_title) {
        window(29, 2);
        text(1, 1, TEXT_STYLE_TITLE, "FILL EDITOR");
        text(13, 1, TEXT_STYLE_PLAIN, "Add Delete Modify");
        text(13, 2, TEXT_STYLE_PLAIN, "Copy Res Quit");
    } else {
        window(17, 2);
        text(1, 1, TEXT_STYLE_PLAIN, "Add Delete Modify");
        text(1, 2, TEXT_STYLE_PLAIN, "Copy Res Quit");
    }
}

static void res_command()
{
    window(20, 1);
    text(1, 1, TEXT_STYLE_TITLE, "RESOLUTION");
    text(12, 1, TEXT_STYLE_PLAIN, "Mode:");
    // A level read as a negative byte offers two modes, as level 1 does, as the original does.
    const int8_t count = system_config.resolution_level >= 3 ? 3 : 2;
    int16_t choice = int16_t(graphics_mode - MED_MODE);
    const KeyCode outer = set_leave_key(KEY_ESC);
    do
        choice = select_field(17, 1, resolution_choices, count, choice, 0, last_key);
    while (last_key != KEY_ENTER && last_key != KEY_ESC && last_key != KEY_ALT_F8 &&
           last_key != KEY_F8);
    set_leave_key(outer);
    close_top();
    // F8 takes even the mode in force, and the screen is built anew, as the original does.
    const bool take =
        last_key == KEY_F8 || (last_key == KEY_ENTER && choice + MED_MODE != graphics_mode);
    if (!take)
        return;
    graphics_mode = int16_t(choice + MED_MODE);
    close_top();
    init_graphics(graphics_mode);
    describe_run();
    open_menu_window(false); // the narrower menu without its title, as the original does
    redraw(true);
}

// The message shown when Add cannot make room for a new pattern.
static void add_refused()
{
    if (fill_library.count >= MAX_LIBRARY_PATTERNS)
        show_message("Fill library full (%d fills)", int(MAX_LIBRARY_PATTERNS));
    else
        show_message("Not enough memory to add a fill");
}

static void add_command()
{
    const int16_t original = current_index;
    if (fill_library.count == 0) {
        current_index = 0;           // the new pattern becomes pattern 1, no question asked
    } else if (current_index == 1) { // the only place asked about, as the original does
        window(15, 1);
        text(1, 1, TEXT_STYLE_PLAIN, "Before or After");
        const KeyCode outer = set_leave_key(KEY_ESC);
        do {
            read_key(last_key, KEY_WAIT);
            last_key = key_upper(last_key);
        } while (last_key != 'B' && last_key != 'A' && last_key != KEY_ESC);
        set_leave_key(outer);
        close_top();
        if (last_key == KEY_ESC)
            return;
        if (last_key == 'B')
            current_index = 0;
    }
    if (!insert_pattern(current_index)) {
        current_index = original;
        add_refused();
        return;
    }
    edit_pattern(EDIT_ADD, current_index);
    redraw(true);
}

static void modify_command()
{
    if (fill_library.count == 0)
        return;
    edit_pattern(EDIT_MODIFY, current_index);
    redraw(true);
}

static void copy_command()
{
    if (fill_library.count == 0)
        return;
    copy_to_current_fills(current_index);
}

static void delete_command()
{
    if (fill_library.count == 0)
        return;
    if (!confirm("Confirm?"))
        return;
    delete_pattern(current_index);
    redraw(false);
}

// Moves current_index as the movement keys say; false for any other key.
static bool move_current(KeyCode key)
{
    const int16_t count = fill_library.count;
    switch (key) {
    case KEY_RIGHT:
        if (current_index < count)
            current_index += 1;
        break;
    case KEY_LEFT:
        if (current_index > 1)
            current_index -= 1;
        break;
    case KEY_UP:
        if (current_index > 10)
            current_index -= 10;
        break;
    case KEY_DOWN:
        if (current_index <= count - 10)
            current_index += 10;
        break;
    case KEY_PGDN:
        if (current_index <= count - 20)
            current_index += 20;
        else if (current_index <= count - 10)
            current_index += 10;
        break;
    case KEY_PGUP:
        if (current_index > 20)
            current_index -= 20;
        else if (current_index > 10)
            current_index -= 10;
        break;
    default:
        return false;
    }
    return true;
}

static void main_loop()
{
    set_leave_key('Q');
    do {
        read_key(last_key, KEY_WAIT);
        last_key = key_upper(last_key);
        if (move_current(last_key)) {
            // Marked again even when the index stayed, as the original does.
            mark_library_pattern(current_index);
            continue;
        }
        switch (last_key) {
        case 'R':
            res_command();
            break;
        case 'C':
            copy_command();
            break;
        case 'A':
            add_command();
            break;
        case 'M':
            modify_command();
            break;
        case 'D':
            delete_command();
            break;
        default:
            break;
        }
        // Each change that reached the library or the Current Fills is on disk
        // before the next key is read.
        journal_commit();
    } while (last_key != 'Q');
}

// The system directory followed by "VGA.DEV"; the directory must end within its
// 96 bytes and leave room for the name in the path buffer.
static bool build_driver_path()
{
    const char* dir = system_config.system_directory;
    const void* end = std::memchr(dir, 0, sizeof system_config.system_directory);
    if (end == nullptr)
        return false;
    const size_t length = size_t(static_cast<const char*>(end) - dir);
    if (length + std::strlen("VGA.DEV") + 1 > PATH_BUFFER_SIZE)
        return false;
    std::memcpy(driver_path, dir, length);
    std::memcpy(driver_path + length, "VGA.DEV", std::strlen("VGA.DEV") + 1);
    return true;
}

// The end after Q: both files written back, graphics left. A file that cannot be
// written is reported once the screen is back in text mode.
static int end_run()
{
    std::string library_error, course_error;
    bool library_kept = false, course_kept = false;
    const bool library_saved = save_library(library_error, &library_kept);
    std::memcpy(course_config.fills, current_fills, sizeof current_fills);
    const bool course_saved = write_course_config(course_error, &course_kept);
    journal_finish(library_kept && course_kept);
    close_top();
    close_graphics();
    int status = EXIT_QUIT;
    if (!library_saved) {
        std::fprintf(stderr, "filledit: cannot write the fill library %s: %s\n", library_dos_path(),
                     library_error.c_str());
        status = EXIT_SAVE_FAILED;
    }
    if (!course_saved) {
        std::fprintf(stderr, "filledit: cannot write the course file %s: %s\n", course_file.c_str(),
                     course_error.c_str());
        status = EXIT_SAVE_FAILED;
    }
    return status;
}

int filledit_main(int argc, char** argv)
{
    if (!machine_start())
        machine_exit(EXIT_NO_DISPLAY);
    // A course that --open could not reach stops the run as a course that cannot be
    // read does, on the screen where start-up messages go.
    const OpenFailure& open_failure = open_course_failed();
    if (open_failure.message)
        fatal_error(open_failure.message, {open_failure.path, open_failure.reason});

    // The resolution texts are copied into the choices first, as the original does.
    for (int i = 0; i < 3; ++i)
        resolution_choices[i] = RESOLUTION_TEXTS[i];
    read_configuration(argc, argv);
    if (system_config.resolution_level == 0 || system_config.resolution_level == 2)
        fatal_error("Graphics resolution not supported");
    std::memcpy(current_fills, course_config.fills, sizeof current_fills);
    set_defaults();

    if (!build_driver_path())
        fatal_error("Unknown graphics device");
    set_device(driver_path);
    int16_t function = 0, error = 0;
    inquire_error(function, error);
    if (error == KIT_ERR_DRIVER_INVALID)
        fatal_error("Unknown graphics device", {driver_path, "not a graphics driver file"});
    if (error != 0)
        fatal_error("Unknown graphics device", dos_last_failure()); // the driver file's open

    const char* library_path = locate_library();
    if (!library_exists())
        create_library();
    load_library();
    journal_start(library_path, course_file.c_str());
    remember_opened_course();

    init_graphics(graphics_mode);
    describe_run();
    open_menu_window(true);
    current_index = 1;
    current_block = 0;
    redraw(true);
    main_loop();
    return end_run();
}
