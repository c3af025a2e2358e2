// The seam between the program and its window module: the window host lives in a
// shared object of its own (filledit-window.so, linked with SDL2), loaded only when
// the window is chosen, so that a headless run never loads SDL and a machine
// without SDL still runs scripts. The program exports nothing: the loader hands the
// module's entry one table of the machine's services, and the module reaches the
// machine only through it (window_services.cpp, the module's side).
#pragma once
#include "machine/framebuffer.h"
#include "machine/host.h"
#include "machine/machine.h"
#include "machine/pc_keyboard.h"

#include <cstdint>
#include <string>

// Bumped whenever what the module and the program share changes shape.
constexpr int WINDOW_MODULE_INTERFACE = 3;
constexpr const char* WINDOW_MODULE_FILE = "filledit-window.so";
constexpr const char* WINDOW_MODULE_ENTRY = "filledit_window_module";

// What of the machine the window host uses, each the machine's function of that name.
struct MachineServices {
    // the BIOS keyboard (bios_keyboard.h) and the PC's keys (pc_keyboard.h, cp437.h)
    bool (*bios_type_key)(uint16_t word);
    int (*bios_deliver_held)(int most);
    int (*bios_keys_waiting)();
    uint16_t (*pc_key_word)(PcKey key, uint8_t modifiers);
    uint16_t (*pc_char_word)(unsigned char c, uint8_t modifiers);
    uint8_t (*cp437_from_unicode)(uint32_t codepoint);
    // the text console (text_console.h)
    void (*console_pump)(HostWait wait);
    void (*console_input_reset)();
    // the mouse driver (mouse_driver.h)
    void (*mouse_driver_motion)(int16_t mickeys_x, int16_t mickeys_y);
    void (*mouse_driver_button)(int button, bool down);
    bool (*mouse_driver_in_use)();
    // the run (machine.h)
    void (*machine_request_close)();
    bool (*machine_close_requested)();
    int (*machine_close_wake_fd)();
    const RunDescription& (*machine_run_description)();
    // the picture: video memory, read only, and what changed (framebuffer.h); a
    // screenshot of it (screenshot.h)
    const Framebuffer* framebuffer;
    FramebufferRect (*framebuffer_take_changes)();
    bool (*write_screenshot)(const char* host_path, std::string& error);
    bool (*write_rgb_screenshot)(const char* host_path, int width, int height, const uint8_t* rgb,
                                 std::string& error);
};

// The module's one entry: its host for a program of `interface`, working on the
// machine through `services` (which outlives the module's use), or null when the
// two do not belong together.
using WindowModuleEntry = const Host* (*)(int interface, const char* version,
                                          const MachineServices* services);

// Module side: keeps the table the entry was given (window_services.cpp), and the
// video memory as the module reads it.
void window_use_services(const MachineServices* services);
const Framebuffer& window_framebuffer();
