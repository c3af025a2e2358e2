// The host seam: the one place where the stand-in machine meets the outside world.
// A host delivers key strokes, mouse motion and buttons into the machine (through
// bios_push_key, mouse_driver_motion, mouse_driver_button, machine_request_close),
// shows the framebuffer, and keeps the BIOS clock. Two hosts exist: the window (SDL2)
// and the script (headless). Nothing above machine/ knows which one runs.
#pragma once
#include <cstdint>

// What the machine is waiting for when it asks the host for input.
enum class HostWait : uint8_t {
    poll,          // BIOS service 1: deliver what is pending (script: at most one line)
    key,           // BIOS service 0: do not return before a key word is in the buffer
    mouse_release, // a held button is being waited on (script: one line a call)
};

struct Host {
    const char* name;
    // Starts the host; false (with a message on standard error) when it cannot run.
    bool (*open)();
    // Delivers input into the machine as `wait` asks; shows the framebuffer first
    // when it changed. May end the run (machine_exit) when the input is used up.
    void (*pump)(HostWait wait);
    // The BIOS tick count (about 18.2 a second).
    uint32_t (*ticks)();
    // Shuts the host down (window closed, terminal restored). Called once, at the end.
    void (*close)();
};

extern const Host script_host;
extern const Host window_host;

// The host in use; set once at start-up by machine_start.
extern const Host* host;
