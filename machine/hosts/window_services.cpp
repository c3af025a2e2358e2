// The machine as the window module sees it: each function of the machine that the
// module's code calls (bios_type_key, mouse_driver_motion, ...) is defined here, in
// the module, and handed on to the program's through the table that the loader gave
// the module's entry. So the module's code reads as the rest of the machine does,
// and the program exports no symbol for it. Built into the module only; the module
// is linked with no undefined symbol allowed, so a function missing here fails the
// build.
#include "machine/bios_keyboard.h"
#include "machine/cp437.h"
#include "machine/hosts/screenshot.h"
#include "machine/hosts/window_module.h"
#include "machine/mouse_driver.h"
#include "machine/text_console.h"

namespace {

const MachineServices* services = nullptr;

} // namespace

void window_use_services(const MachineServices* table)
{
    services = table;
}

const Framebuffer& window_framebuffer()
{
    return *services->framebuffer;
}

bool bios_type_key(uint16_t word)
{
    return services->bios_type_key(word);
}

int bios_deliver_held(int most)
{
    return services->bios_deliver_held(most);
}

int bios_keys_waiting()
{
    return services->bios_keys_waiting();
}

uint16_t pc_key_word(PcKey key, uint8_t modifiers)
{
    return services->pc_key_word(key, modifiers);
}

uint16_t pc_char_word(unsigned char c, uint8_t modifiers)
{
    return services->pc_char_word(c, modifiers);
}

uint8_t cp437_from_unicode(uint32_t codepoint)
{
    return services->cp437_from_unicode(codepoint);
}

void console_pump(HostWait wait)
{
    services->console_pump(wait);
}

void console_input_reset()
{
    services->console_input_reset();
}

void mouse_driver_motion(int16_t mickeys_x, int16_t mickeys_y)
{
    services->mouse_driver_motion(mickeys_x, mickeys_y);
}

void mouse_driver_button(int button, bool down)
{
    services->mouse_driver_button(button, down);
}

bool mouse_driver_in_use()
{
    return services->mouse_driver_in_use();
}

void machine_request_close()
{
    services->machine_request_close();
}

bool machine_close_requested()
{
    return services->machine_close_requested();
}

int machine_close_wake_fd()
{
    return services->machine_close_wake_fd();
}

const RunDescription& machine_run_description()
{
    return services->machine_run_description();
}

FramebufferRect framebuffer_take_changes()
{
    return services->framebuffer_take_changes();
}

bool write_screenshot(const char* host_path, std::string& error)
{
    return services->write_screenshot(host_path, error);
}

bool write_rgb_screenshot(const char* host_path, int width, int height, const uint8_t* rgb,
                          std::string& error)
{
    return services->write_rgb_screenshot(host_path, width, height, rgb, error);
}
