// The window host, as built without SDL: it cannot start, and says how to run.
#include "machine/host.h"

#include <cstdio>

namespace {

bool window_open()
{
    std::fputs("filledit: this build has no window host; set TALVO_VIDEO=headless\n", stderr);
    return false;
}

void window_pump(HostWait) {}
uint32_t window_ticks() { return 0; }
void window_close() {}

} // namespace

const Host window_host = {"window", window_open, window_pump, window_ticks, window_close};
