// The video BIOS (interrupt 10h) as a VGA machine answers it: the current video
// mode, the display combination and the adapter's memory. Only the few services
// the adapter tests ask for are answered; the others leave the registers alone.
#pragma once
#include <cstdint>

struct VideoRegisters {
    uint16_t ax, bx, cx, dx;
};

// The software interrupt: service in in.ax (AH the function), results in out.
void video_interrupt(const VideoRegisters& in, VideoRegisters& out);
