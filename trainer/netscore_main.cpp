#include "score.h"

int main(int argc, char** argv)
{
    return netscore_main(argc, argv);
}
