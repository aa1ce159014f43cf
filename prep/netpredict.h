// netpredict: a trained network's predictions for new rows of a CSV file,
// the rows prepared as the prep.txt of netprep says and the outputs
// computed by the trainer's forward pass: for classes each row's class and
// every class's output, for numeric targets the values in their units.
// Rows are read, predicted and written one at a time, so any number of
// rows takes the same memory.
#pragma once

// The whole program; returns its exit status.
int netpredict_main(int argc, char** argv);
