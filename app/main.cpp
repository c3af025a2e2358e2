// Program entry: filledit cXNAME, the course as the first argument.
#include "app/filledit.h"
#include "machine/machine.h"

int main(int argc, char** argv)
{
    machine_exit(filledit_main(argc, argv));
}
