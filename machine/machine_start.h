// The stand-in machine's start-up from the environment, and its reset: the one
// module that knows every part of the machine, so that none of them needs to know
// the others.
#pragma once

// Reads TALVO_VIDEO, TALVO_SCRIPT and TALVO_MOUSE, installs the signal handlers,
// picks and opens the host. False (message already on standard error) when the
// chosen host cannot start. A host that presents the framebuffer (the window) is
// opened later, when the run first shows something (a start-up message's text
// screen, or graphics); its failure then ends the run with EXIT_NO_DISPLAY only for
// graphics, while a text screen goes to the terminal instead.
bool machine_start();
