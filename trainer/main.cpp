/*
 * Hands the command line to nettrain_main and exits with its status.
 */
#include "run_sequence.h"

int main(int argc, char** argv)
{
    return nettrain_main(argc, argv);
}
