// The video BIOS of a VGA machine with 256 KB of display memory. The current mode
// follows the kit's framebuffer: 80-column colour text (mode 3) outside graphics,
// the 16-colour mode of the framebuffer's height in graphics.
#include "machine/video_bios.h"
#include "machine/framebuffer.h"

namespace {

constexpr uint8_t MODE_TEXT_80 = 0x03;
constexpr uint8_t MODE_640X200 = 0x0E;
constexpr uint8_t MODE_640X350 = 0x10;
constexpr uint8_t MODE_640X480 = 0x12;
constexpr uint8_t DISPLAY_VGA_COLOUR = 0x08; // VGA with an analogue colour display
constexpr uint8_t MEMORY_256K = 3;

uint8_t current_mode()
{
    if (!framebuffer.graphics)
        return MODE_TEXT_80;
    if (framebuffer.height <= 200)
        return MODE_640X200;
    if (framebuffer.height <= 350)
        return MODE_640X350;
    return MODE_640X480;
}

uint16_t make_word(uint8_t high, uint8_t low)
{
    return static_cast<uint16_t>(high << 8 | low);
}

} // namespace

void video_interrupt(const VideoRegisters& in, VideoRegisters& out)
{
    out = in;
    const uint8_t ah = static_cast<uint8_t>(in.ax >> 8);
    const uint8_t al = static_cast<uint8_t>(in.ax & 0xFF);
    const uint8_t bl = static_cast<uint8_t>(in.bx & 0xFF);
    switch (ah) {
    case 0x0F: // current video state: AH columns, AL mode, BH page
        out.ax = make_word(80, current_mode());
        out.bx = make_word(0, static_cast<uint8_t>(in.bx & 0xFF));
        break;
    case 0x12: // alternate select; BL = 10h asks for the adapter information
        if (bl == 0x10) {
            out.bx = make_word(0, MEMORY_256K); // BH 0: colour, BL: memory size
            out.cx = make_word(0, 0x09);        // feature bits 0, switches of a colour display
        }
        break;
    case 0x1A: // display combination; AL = 0 reads it, AL = 1Ah says it is supported
        if (al == 0x00) {
            out.ax = make_word(ah, 0x1A);
            out.bx = make_word(0, DISPLAY_VGA_COLOUR); // BH inactive display: none
        }
        break;
    default:
        break;
    }
}
