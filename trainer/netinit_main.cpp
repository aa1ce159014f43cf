/*
 * Hands the command line to netinit_main and exits with its status.
 */
#include "netinit.h"

int main(int argc, char** argv)
{
    return netinit_main(argc, argv);
}
