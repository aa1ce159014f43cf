/*
 * Passes the command line to netsweep_main and returns its status.
 */
#include "netsweep.h"

int main(int argc, char** argv)
{
    return netsweep_main(argc, argv);
}
