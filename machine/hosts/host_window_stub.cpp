// The window host of a build without SDL2: it cannot start, and says how to run
// instead.
#include "machine/host.h"

#include <cstdio>

namespace {

bool window_open()
{
    std::fputs("filledit: cannot open a window: this build has no SDL2; "
               "set TALVO_VIDEO=headless to run on an input script\n",
               stderr);
    return false;
}

void window_pump(HostWait) {}
uint32_t window_ticks()
{
    return 0;
}
void window_close() {}

const Host window_host = {"window", window_open, window_pump, window_ticks, window_close, true};
const HostRegistration registration{window_host, HOST_DEFAULT};

} // namespace
