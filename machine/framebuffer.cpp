// The screen the graphics kit draws into. Starts as a blank 640 x 200 screen, out of
// graphics, until init_graphics picks a mode.
#include "machine/framebuffer.h"

Framebuffer framebuffer = {640, 200, false, 0, {}};
