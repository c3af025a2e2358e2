// The table of registered resets, and running them layer by layer.
#include "machine/state_reset.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

constexpr int MOST_RESETS = 48;
struct RegisteredReset {
    StateLayer layer;
    void (*reset)();
};
// Constant-initialised, so that it is ready before any registration runs.
RegisteredReset registered[MOST_RESETS];
int registered_count = 0;

} // namespace

void state_reset_register(StateLayer layer, void (*reset)())
{
    if (registered_count == MOST_RESETS) {
        // A build with more resets than the table holds: found by the first test run.
        std::fputs("filledit: too many state resets registered\n", stderr);
        std::abort();
    }
    registered[registered_count++] = {layer, reset};
}

void state_reset_all()
{
    for (StateLayer layer : {StateLayer::app, StateLayer::ui, StateLayer::gfx, StateLayer::machine})
        for (int i = 0; i < registered_count; ++i)
            if (registered[i].layer == layer)
                registered[i].reset();
}
