// Program entry: filledit cXNAME, the course as the first argument. --help and
// --version answer here, before the machine (window, console) is set up.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <string>
#include <vector>

#include "app/filledit.h"
#include "app/open_course.h"
#include "machine/machine.h"

namespace {

const char HELP[] =
    "Usage: filledit cXCOURSE\n"
    "  or:  filledit --open [FILE.CRS]\n"
    "  or:  filledit OPTION\n"
    "Edit the fill patterns of a TALVO course: its fifteen Current Fills, kept in\n"
    "the course file COURSE.CRS, and the shared Fill Library, TALVO.FIL.\n"
    "\n"
    "Start it from the course's folder, as the authoring system does. The argument\n"
    "is 'c' or 'C', any one character, then the course name (at most 9 characters):\n"
    "cXMYCOURSE edits MYCOURSE.CRS in the current folder. Options are read only\n"
    "before the course argument; whatever follows it is ignored.\n"
    "\n"
    "      --open FILE.CRS  open that course as if started from its folder; drive C:\n"
    "                       is TALVO_DRIVE_C, else the nearest folder above the\n"
    "                       course that holds TALVO.CFG\n"
    "      --open           open the course --open opened last; the first time, make\n"
    "                       a personal installation in $XDG_DATA_HOME/talvo and open\n"
    "                       its course (a new one: fillib init DIR --course NAME)\n"
    "      --help           display this help and exit\n"
    "      --version        output version information and exit\n"
    "\n"
    "Keys of the window, which the editor never receives:\n"
    "  F11, Alt+Enter       full screen and back\n"
    "  Ctrl+F11             sharp (whole-multiple) or exact 4:3 scale\n"
    "  F12, Print Screen    a screenshot into $XDG_PICTURES_DIR or the current folder\n"
    "  Ctrl+Alt             let go of the pointer that a mouse screen holds\n"
    "\n"
    "Environment:\n"
    "  TCFG                 the system configuration file (default C:\\TALVO.CFG)\n"
    "  TALVO_DRIVE_C        the folder that DOS drive C: stands for (any letter A to Z)\n"
    "  TALVO_VIDEO          'window' (the default) or 'headless'\n"
    "  TALVO_SCRIPT         the input script of the headless run (default: standard input)\n"
    "  TALVO_MOUSE          'none': the machine has no mouse\n"
    "  FILLEDIT_MOUSE_SPEED the window's mouse speed, 0.1 to 10 (default 1)\n"
    "  FILLEDIT_SCALE       the window's scale at start: 'sharp' or 'exact'\n"
    "  FILLEDIT_FAULT, FILLEDIT_ALLOC_FAULT  for the tests only: leave them unset\n"
    "  XDG_STATE_HOME       where the window's state and the last course are kept\n"
    "  XDG_DATA_HOME        where the first --open makes a personal installation\n"
    "\n"
    "Exit status: 0 after Quit, 1 on a start-up error, 2 on a bad input script,\n"
    "3 when the input script ran out, 4 when a file could not be written back,\n"
    "5 when the display cannot be started.\n"
    "\n"
    "Full documentation: man filledit\n";

// The end of --help and --version: their answer must have reached standard output.
int finish_output()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "filledit: standard output cannot be written: %s\n",
                     std::strerror(errno));
        return EXIT_FATAL;
    }
    return EXIT_QUIT;
}

} // namespace

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // Memory a run gives back stays with it for the next block: a run holds a few
    // hundred kilobytes, and handing the top of the heap back to the system at every
    // free of a library's copy (and again at exit) costs a system call and fresh pages.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    // Options are read up to the course argument, and everything after it is ignored,
    // as the original used only its first argument; "--" ends the options, so that a
    // course argument may begin with "--" too.
    std::vector<char*> args = {argv[0]};
    bool open = false;
    const char* open_file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0) {
            if (!open && i + 1 < argc)
                args.push_back(argv[i + 1]);
            else if (open && i + 1 < argc)
                open_file = argv[i + 1];
            break;
        }
        if (std::strncmp(arg, "--", 2) != 0) {
            if (open)
                open_file = arg; // the course file of --open: the course argument
            else
                args.push_back(argv[i]);
            break;
        }
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(HELP, stdout);
            return finish_output();
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::puts("filledit " FILLEDIT_VERSION);
            return finish_output();
        }
        if (std::strcmp(arg, "--open") == 0) {
            open = true;
            continue;
        }
        if (std::strncmp(arg, "--open=", 7) == 0) {
            open = true;
            open_file = arg[7] ? arg + 7 : nullptr;
            break;
        }
        std::fprintf(stderr,
                     "filledit: unrecognized option '%s'\n"
                     "Try 'filledit --help' for more information.\n",
                     arg);
        return EXIT_FATAL;
    }
    std::string argument;
    if (open && open_course(open_file, argument))
        args.push_back(argument.data());
    args.push_back(nullptr);
    machine_exit(filledit_main(static_cast<int>(args.size()) - 1, args.data()));
}
