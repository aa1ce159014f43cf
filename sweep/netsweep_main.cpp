/*
 * Names the activity, then returns the exit status of netsweep_main.
 */
#include "memory_stop.h"
#include "netsweep.h"

int main(int argc, char** argv)
{
    set_activity("running the sweep");
    return netsweep_main(argc, argv);
}
