/*
 * Program entry: hands the command line to wtbox_main and returns its result as the exit status.
 */
#include "startup.h"

int main(int argc, char** argv)
{
    return wtbox_main(argc, argv);
}
