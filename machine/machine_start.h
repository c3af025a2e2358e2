// The stand-in machine's start-up from the environment, and its reset: the one
// module that knows every part of the machine, so that none of them needs to know
// the others.
#pragma once

// Reads TALVO_VIDEO, TALVO_SCRIPT and TALVO_MOUSE, installs the signal handlers,
// picks and opens the host. False (message already on standard error) when the
// chosen host cannot start.
bool machine_start();
