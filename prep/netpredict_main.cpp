/*
 * Hands the command line to netpredict_main and returns its status.
 */
#include "netpredict.h"

int main(int argc, char** argv)
{
    return netpredict_main(argc, argv);
}
