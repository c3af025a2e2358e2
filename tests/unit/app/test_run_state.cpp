// reset_run_state puts back, as a fresh process has them, the editor's variables and
// the state each layer registered: the kit's drawing settings, the toolkit's windows,
// mouse and leave key, the machine's key buffer, wait for Enter and mouse buttons.
#include "app/run_state.h"
#include "gfx/kit.h"
#include "machine/bios_keyboard.h"
#include "machine/framebuffer.h"
#include "machine/mouse_driver.h"
#include "machine/text_console.h"
#include "ui/key_input.h"
#include "ui/mouse.h"
#include "ui/window_stack.h"

#include <gtest/gtest.h>

TEST(RunState, EveryLayerIsPutBack)
{
    reset_run_state();
    set_device(VGA_DEV_PATH);
    init_graphics(5);
    int16_t function = 0, error = 0;
    inquire_error(function, error);
    ASSERT_EQ(error, KIT_OK);
    init_graphics(99); // leaves an error waiting
    current_index = 9;
    window_stack.top = 2;
    mouse_present = 1;
    set_leave_key(KEY_ENTER);
    bios_push_key(BIOS_ENTER_WORD);
    console_begin_enter_wait();
    mouse_driver_install(true);
    mouse_driver_button(0, true);

    reset_run_state();
    EXPECT_EQ(current_index, 1);
    EXPECT_EQ(window_stack.top, -1);
    EXPECT_EQ(mouse_present, 0);
    EXPECT_EQ(set_leave_key(KEY_ESC), KEY_ESC);
    EXPECT_EQ(bios_keys_waiting(), 0);
    EXPECT_FALSE(console_waiting_for_enter());
    EXPECT_FALSE(framebuffer.graphics);
    MouseRegisters in{3, 0, 0, 0, 0}, out{};
    mouse_interrupt(in, out);
    EXPECT_EQ(out.bx, 0); // no button held
    inquire_error(function, error);
    EXPECT_EQ(error, KIT_OK); // the error before went with the run
    init_graphics(5);         // no driver file read yet in this run
    inquire_error(function, error);
    EXPECT_EQ(error, KIT_ERR_NO_DEVICE);
    EXPECT_FALSE(framebuffer.graphics);
    reset_run_state();
}
