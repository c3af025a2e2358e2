// The host seam: the one place where the stand-in machine meets the outside world.
// Each host registers itself by name (a HostRegistration in its own file, under
// machine/hosts/); machine_start picks the one TALVO_VIDEO names, else the default.
// The machine alone holds the host in use and calls it, through machine_pump and
// machine_ticks. Nothing above machine/ knows which runs.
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
#include <string>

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
    // The host shows the framebuffer itself (a window), in text mode too: the text
    // screen is drawn there (framebuffer.text), and the host is opened only when the
    // run first has something to show, so that a run that stops before needs none.
    bool presents_framebuffer = false;
};

// Registration, before main: each host file holds one
//     const HostRegistration registration{NAME_host};
// at namespace scope, with a rank for the host chosen when TALVO_VIDEO is unset:
// HOST_DEFAULT (the window), or HOST_BUILD_DEFAULT for the host a build is made for
// (the browser build's page), chosen over HOST_DEFAULT. The hosts are linked as
// objects, not taken from an archive on demand, so that a file nothing else names
// is still in the program.
enum class HostRank : uint8_t { by_name, fallback_default, build_default };
constexpr HostRank HOST_DEFAULT = HostRank::fallback_default;
constexpr HostRank HOST_BUILD_DEFAULT = HostRank::build_default;
void host_register(const Host& host, HostRank rank);
struct HostRegistration {
    explicit HostRegistration(const Host& host, HostRank rank = HostRank::by_name)
    {
        host_register(host, rank);
    }
};
// The registered host of that name; null when none is.
const Host* host_named(const char* name);
// The default host: the first of the highest rank above by_name; null when none.
const Host* host_default();
// The names of the registered hosts, the default first, for messages
// ("neither window nor headless").
std::string host_names_in_words();

// The machine's side: the host in use, asked to deliver input as `wait` asks; false
// (nothing done) when no host runs (unit tests, before start-up, after the end).
bool machine_pump(HostWait wait);
// The host's clock; false when no host runs.
bool machine_ticks(uint32_t& ticks);
// Opens `host` and puts it in use for the run (machine_start); false, and none in
// use, when it cannot start.
bool machine_open_host(const Host* host);
// Puts `host` in use without opening it (null: none); unit tests install their fake
// hosts with it.
void machine_use_host(const Host* host);
const Host* machine_host();
