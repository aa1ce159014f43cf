// netinit: random start weights for a network of a given shape, written by
// the trainer's weight writer.
#pragma once

// The whole program; returns its exit status (fatal failures exit at once).
int netinit_main(int argc, char** argv);
