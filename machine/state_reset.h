// A run's state put back as a fresh process has it, layer by layer: each module whose
// file-scope state a run changes registers how to put it back, with its layer, from
// its own file (a StateReset at namespace scope), so that no layer reaches into
// another's statics and no module is named by the one that resets. reset_run_state
// (app/run_state.h) puts the editor's shared variables back and then calls
// state_reset_all. Tests and fuzz targets run the program many times in one process.
#pragma once
#include <cstdint>

// The layers, top first: the order in which their resets run.
enum class StateLayer : uint8_t { app, ui, gfx, machine };

void state_reset_register(StateLayer layer, void (*reset)());
struct StateReset {
    StateReset(StateLayer layer, void (*reset)()) { state_reset_register(layer, reset); }
};

// Every registered reset, the app's first and the machine's last; within a layer in
// the order they registered.
void state_reset_all();
