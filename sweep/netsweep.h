// netsweep: many trainings of one prepared data set, one per setting (rule,
// error, learning rate, momentum, hidden units), start-weight seed and fold,
// each a job of its own (a run file and start weights in a directory) that
// nettrain runs as a separate process through GNU parallel, on this machine
// or on others over ssh; then the choice by cross-validation, and the chosen
// setting trained on all training patterns and scored once on the held-out
// ones.
#pragma once

// The whole program; returns its exit status.
int netsweep_main(int argc, char** argv);
