/*
 * Runs export_main, whose result, 1 when a picture cannot be written, becomes the exit status.
 */
#include "wtbox_export.h"

int main(int argc, char** argv)
{
    return export_main(argc, argv);
}
