// What netprep writes: pattern lines, and its set of files written all or
// none.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "output_file.h"
#include "prep_rows.h"

// Writes the pattern lines of the rows whose held-out mark is want (every
// row when held_out is null): scaled inputs with "%g", one-hot targets for
// noutputs units (all 0 for a row without a class, unit -1), the row number
// as the tag. Adds the clipped values to clipped; false when a write failed.
bool write_patterns(std::FILE* file, const prep_data& d, const std::vector<char>* held_out, char want,
                    const std::vector<double>& minimum, const std::vector<double>& maximum, int noutputs,
                    long& clipped);

// One file of a set: its name in the directory, and what writes it
// (false: a write failed).
struct set_output {
    const char* name;
    std::function<bool(std::FILE*)> write;
};

// Writes outputs into dir (made when missing, with the directories above
// it) as a set that takes the place of the old one whole or not at all
// (file_set.h); when anything fails, dir is as it was and the program ends
// with what failed.
void write_set_or_stop(const std::string& dir, const std::vector<set_output>& outputs);

// Files written all or none: each to a temporary, and only when all are
// complete and synced are they put in place.
struct output_set {
    std::vector<output_file> files;
};

// Writes every file of names through write_one (false: that file failed)
// and puts them in place; when anything fails, none is, and the program
// ends with the name that failed.
void write_or_stop(output_set& o, const std::vector<std::string>& names,
                   const std::function<bool(std::size_t, std::FILE*)>& write_one);
