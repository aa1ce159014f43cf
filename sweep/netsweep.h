// netsweep: many trainings of one prepared data set, one per combination
// of learning rate, momentum, hidden units and start-weight seed, each a
// job of its own (a run file and start weights in a directory) that
// nettrain runs as a separate process through GNU parallel, on this
// machine or on others over ssh; then a table of the held-out scores, a
// plot, and the best combination.
#pragma once

// The whole program; returns its exit status.
int netsweep_main(int argc, char** argv);
