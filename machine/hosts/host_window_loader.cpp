// The window host as the program sees it: on open it loads the window module
// (window_module.h) and hands every call on to the host inside it. The module is
// looked for beside the program (the build folder), then where the install rule
// puts it relative to the program's folder (FILLEDIT_MODULE_DIR, e.g.
// ../lib/x86_64-linux-gnu/filledit after `cmake --install` on amd64 Debian).
#include "machine/hosts/window_module.h"
#include "machine/program_folder.h"

#include "machine/bios_keyboard.h"
#include "machine/cp437.h"
#include "machine/hosts/screenshot.h"
#include "machine/mouse_driver.h"
#include "machine/text_console.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#ifndef FILLEDIT_MODULE_DIR
#define FILLEDIT_MODULE_DIR "../lib/filledit"
#endif
#ifndef FILLEDIT_MODULE_BUILD
#define FILLEDIT_MODULE_BUILD "unknown"
#endif

namespace {

const Host* module_host = nullptr;

// The machine as the module may use it: all it reaches of the program.
const MachineServices services = {
    .bios_type_key = bios_type_key,
    .bios_deliver_held = bios_deliver_held,
    .bios_keys_waiting = bios_keys_waiting,
    .pc_key_word = pc_key_word,
    .pc_char_word = pc_char_word,
    .cp437_from_unicode = cp437_from_unicode,
    .console_pump = console_pump,
    .console_input_reset = console_input_reset,
    .mouse_driver_motion = mouse_driver_motion,
    .mouse_driver_button = mouse_driver_button,
    .mouse_driver_in_use = mouse_driver_in_use,
    .machine_request_close = machine_request_close,
    .machine_close_requested = machine_close_requested,
    .machine_close_wake_fd = machine_close_wake_fd,
    .machine_run_description = machine_run_description,
    .framebuffer = &framebuffer,
    .framebuffer_take_changes = framebuffer_take_changes,
    .write_screenshot = write_screenshot,
    .write_rgb_screenshot = write_rgb_screenshot,
};

[[nodiscard]] bool cannot_load(const std::string& reason)
{
    std::fprintf(stderr,
                 "filledit: cannot open a window: %s; set TALVO_VIDEO=headless to run on an "
                 "input script\n",
                 reason.c_str());
    return false;
}

bool loader_open()
{
    const std::string folder = program_folder();
    const std::string places[] = {
        folder + WINDOW_MODULE_FILE,
        folder + FILLEDIT_MODULE_DIR + "/" + WINDOW_MODULE_FILE,
    };
    void* module = nullptr;
    std::string why;
    for (const std::string& place : places) {
        if (access(place.c_str(), F_OK) != 0)
            continue;
        module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module)
            break;
        const char* error = dlerror();
        why = "the window module " + place + " cannot be loaded (" + (error ? error : "?") + ")";
        break;
    }
    if (!module) {
        if (why.empty())
            why = "the window module is not installed (looked for " + places[0] + " and " +
                  places[1] + ")";
        return cannot_load(why);
    }
    const auto entry = reinterpret_cast<WindowModuleEntry>(dlsym(module, WINDOW_MODULE_ENTRY));
    module_host =
        entry ? entry(WINDOW_MODULE_INTERFACE, FILLEDIT_MODULE_BUILD, &services) : nullptr;
    if (!module_host) {
        dlclose(module);
        return cannot_load("the window module belongs to another build of filledit");
    }
    return module_host->open();
}

void loader_pump(HostWait wait)
{
    module_host->pump(wait);
}

uint32_t loader_ticks()
{
    return module_host->ticks();
}

// The module stays loaded: the program is about to end.
void loader_close()
{
    module_host->close();
}

const Host window_host = {"window", loader_open, loader_pump, loader_ticks, loader_close, true};
const HostRegistration registration{window_host, HOST_DEFAULT};

} // namespace
