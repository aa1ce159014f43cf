/*
 * Hands the command line to netprep_main and returns its result as the exit status.
 */
#include "netprep.h"

int main(int argc, char** argv)
{
    return netprep_main(argc, argv);
}
