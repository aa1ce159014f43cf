// netprep: a CSV file of the user's own to what nettrain and netscore take:
// a stratified, seeded split into train.pat and test.pat (inputs scaled by
// the training rows' minimum and maximum, one-hot targets, the row number
// as the tag), start weights, a run file that trains and then tests, and
// prep.txt, which prepares new rows the same way (netprep -p).
#pragma once

#include <string>
#include <vector>

#include "prep_outputs.h"
#include "prep_rows.h"
#include "prep_split.h"

// netprep data.csv dir: the whole preparation; returns the exit status.
int prepare_data(const prep_settings& s, const std::string& data_name, const std::string& dir);

// netprep -pprep.txt new.csv new.pat: new rows prepared as prep.txt says.
int prepare_new_rows(const prep_settings& s, const std::string& data_name, const std::string& pattern_name);

// --na's list: the words between its commas, blanks around them dropped;
// none for an empty list.
std::vector<std::string> split_words(const char* list);

// The whole program; returns its exit status.
int netprep_main(int argc, char** argv);
