// Program entry: filledit cXNAME, the course as the first argument. --help and
// --version answer here, before the machine (window, console) is set up.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/filledit.h"
#include "machine/machine.h"

namespace {

const char HELP[] =
    "Usage: filledit cXCOURSE\n"
    "  or:  filledit OPTION\n"
    "Edit the fill patterns of a TALVO course: its fifteen Current Fills, kept in\n"
    "the course file COURSE.CRS, and the shared Fill Library, TALVO.FIL.\n"
    "\n"
    "Start it from the course's folder, as the authoring system does. The argument\n"
    "is 'c' or 'C', any one character, then the course name (at most 9 characters):\n"
    "cXMYCOURSE edits MYCOURSE.CRS in the current folder.\n"
    "\n"
    "      --help      display this help and exit\n"
    "      --version   output version information and exit\n"
    "\n"
    "Environment:\n"
    "  TCFG           the system configuration file (default C:\\TALVO.CFG)\n"
    "  TALVO_DRIVE_C  the folder that DOS drive C: stands for (any letter A to Z)\n"
    "  TALVO_VIDEO    'window' (the default) or 'headless'\n"
    "  TALVO_SCRIPT   the input script of the headless run (default: standard input)\n"
    "  TALVO_MOUSE    'none': the machine has no mouse\n"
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
    // Options may stand anywhere before "--"; no argument that begins with "--" is
    // ever taken for a course. "--" itself is dropped, so the course may follow it.
    std::vector<char*> args;
    bool options = true;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (i > 0 && options && std::strncmp(arg, "--", 2) == 0) {
            if (std::strcmp(arg, "--") == 0) {
                options = false;
                continue;
            }
            if (std::strcmp(arg, "--help") == 0) {
                std::fputs(HELP, stdout);
                return finish_output();
            }
            if (std::strcmp(arg, "--version") == 0) {
                std::puts("filledit " FILLEDIT_VERSION);
                return finish_output();
            }
            std::fprintf(stderr,
                         "filledit: unrecognized option '%s'\n"
                         "Try 'filledit --help' for more information.\n",
                         arg);
            return EXIT_FATAL;
        }
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    machine_exit(filledit_main(static_cast<int>(args.size()) - 1, args.data()));
}
