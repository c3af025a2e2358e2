// The host seam: the one place where the stand-in machine meets the outside world.
// Two hosts exist, the window (machine/hosts/host_window.cpp, SDL2) and the script
// (machine/hosts/host_script.cpp, headless); machine_start picks one from the table
// in machine.cpp by Host::name (TALVO_VIDEO). Nothing above machine/ knows which runs.
//
// A host's duties (the script host is the smallest example of all of them):
// - keys: put key words into the BIOS buffer with bios_type_key (a live keyboard) or
//   bios_push_key/bios_hold_key (a script), and let held-back keys in with
//   bios_deliver_held as the buffer empties; the key words are a PC keyboard's
//   (pc_keyboard.h, BIOS_ENTER_WORD);
// - the mouse: motion in mickeys and the two buttons into mouse_driver_motion and
//   mouse_driver_button; let go of the buttons when the mouse can no longer be heard;
// - waiting: `pump` honours HostWait (a key wait returns only with a key in the
//   buffer or a close request; a poll returns soon), and never spins;
// - the end of input: ask bios_input_ended (a wait for Enter takes it as Enter), else
//   end the run in the host's own way;
// - ending: a close button or a lost display is machine_request_close, as SIGTERM is;
// - the picture: show the framebuffer (framebuffer.h) when it changed;
// - the clock: the BIOS tick count, about 18.2 a second;
// - text mode: while no window takes the keys, console_pump reads standard input.
#pragma once
#include <cstdint>

// What the machine is waiting for when it asks the host for input.
enum class HostWait : uint8_t {
    poll,          // BIOS service 1: deliver what is pending (script: at most one line)
    key,           // BIOS service 0: do not return before a key word is in the buffer
    mouse_release, // a held button is being waited on (script: one line a call)
};

struct Host {
    const char* name; // as TALVO_VIDEO names it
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
extern const Host web_host; // the browser build's (machine/hosts/web/host_web.cpp)

// The host in use; set once at start-up by machine_start.
extern const Host* host;
