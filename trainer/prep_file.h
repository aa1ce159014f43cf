// The description netprep writes beside the patterns it prepared
// (prep.txt): how every input column was scaled, the label column, and the
// classes in the order of the output units, with the counts and settings a
// person wants to read. netprep -p prepares new rows with it; netscore -c
// names the classes with it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// An input column: x becomes (x - minimum) / (maximum - minimum), held to
// 0 .. 1; a column whose minimum is its maximum becomes 0.5.
struct prep_input {
    int column = 0;  // in the CSV file, from 1
    std::string name;
    double minimum = 0.0;
    double maximum = 0.0;
};

struct prep_class {
    std::string name;
    int training = 0;  // rows of the class in train.pat and test.pat
    int held_out = 0;
};

// A numeric target column (netprep --regression): y becomes low + (y -
// minimum) / (maximum - minimum) x (high - low) with the description's
// target range, and an output o the value minimum + (o - low) / (high -
// low) x (maximum - minimum) in the column's units; a column whose minimum
// is its maximum becomes the middle of the range.
struct prep_target {
    int column = 0;  // in the CSV file, from 1
    std::string name;
    double minimum = 0.0;
    double maximum = 0.0;
};

struct prep_description {
    std::string data;       // the CSV file, as it was named
    std::string delimiter;  // ",", ";" or "tab"
    int rows = 0;           // the rows taken: training + held_out
    int training = 0;
    int held_out = 0;
    double held_out_fraction = 0.2;
    uint64_t seed = 1;
    std::vector<prep_input> inputs;
    int label_column = 0;
    std::string label_name;
    std::vector<prep_class> classes;   // output unit k is classes[k]; none for numeric targets
    std::vector<prep_target> targets;  // output unit k is targets[k]; none for classes
    double target_low = 0.1;           // the range the targets are scaled into
    double target_high = 0.9;
    int nhidden = 0;
    float eta = 0.0f;
    float alpha = 0.0f;
    int niterations = 0;
    float error_goal = 0.0f;
};

// The file's text.
std::string prep_text(const prep_description& d);

// Reads a description written by prep_text. False with a message ("line 7:
// ...") when the file is not one, or lacks the inputs, the label or the
// classes (or the targets), and with an empty message when the stream failed (ferror); the
// counts and settings for a person are taken where present.
bool read_prep_file(std::FILE* file, prep_description& d, std::string& message);

// read_prep_file of the file named name, or the end of the program with a
// message: "can't open file <name>" and open_note (the program's reason
// for wanting the file, or ""), "can't read file <name>", or "<name>: "
// and read_prep_file's message.
prep_description read_prep_file_or_stop(const std::string& name, const std::string& open_note);

// s in double quotes, with \" \\ and the control characters as \n, \r, \t
// or \xHH: one token on one line, whatever the name holds.
std::string quoted_text(const std::string& s);

// s with its control characters written as in quoted_text (\n, \xHH), for
// a message or a table.
std::string printable_text(const std::string& s);

// The outputs of a description: its classes or its targets.
inline int prep_outputs(const prep_description& d)
{
    return static_cast<int>(d.targets.empty() ? d.classes.size() : d.targets.size());
}

// A target's value in the scaled range, and an output's in the target's
// units.
double scale_target(double y, const prep_target& t, const prep_description& d);
double unscale_target(double o, const prep_target& t, const prep_description& d);
