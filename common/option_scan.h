// The command lines of our own programs, read as getopt reads them: short
// options with the value attached ("-t0.3") or as the next argument
// ("-t 0.3"), long ones as "--name=value" or "--name value", options and
// operands in any order, and "--" ending the options.
#pragma once

#include <cstdio>
#include <span>
#include <string>

// One option a program takes: its letter and/or its long name (without the
// dashes), and whether a value goes with it.
struct option_spec {
    char letter = 0;             // 0: a long name only
    const char* name = nullptr;  // nullptr: a letter only
    bool takes_value = false;
    // A value that is optional, as getopt's "o::": taken only when attached
    // ("-ox", "--name=x"); alone, the option has the empty value.
    bool value_attached_only = false;
};

enum scan_step {
    SCAN_END,            // no arguments left
    SCAN_OPTION,         // an option of the table: option, value
    SCAN_OPERAND,        // an argument that is no option: operand
    SCAN_UNKNOWN,        // an option not in the table: shown
    SCAN_MISSING_VALUE,  // an option that takes a value, last on the line
    SCAN_UNWANTED_VALUE  // "--name=value" for an option that takes none
};

struct option_scanner {
    int argc = 0;
    char** argv = nullptr;
    std::span<const option_spec> options;
    // "-5" is an operand (a negative number), not the option 5.
    bool numbers_are_operands = false;
    int index = 1;       // the argument read next
    int within = 0;      // >0: the next letter's place in a cluster ("-ab")
    bool ended = false;  // "--" was read
    // What the last step found.
    const option_spec* option = nullptr;
    const char* value = nullptr;    // the option's value; nullptr for none
    const char* operand = nullptr;  // SCAN_OPERAND's argument
    // The option as the user typed it, for messages: the whole argument of
    // an unknown one ("-q1", "--helpme"); otherwise the option with its
    // value attached ("-t0.3" also for "-t 0.3", "--na=?" for "--na ?").
    std::string shown;
};

option_scanner start_option_scan(int argc, char** argv, std::span<const option_spec> options);

// Reads the next option or operand.
scan_step next_option(option_scanner& s);

// The option's name as messages give it: "-t" or "--na".
std::string option_label(const option_spec& o);

// The message of a step that ends a program (SCAN_UNKNOWN, SCAN_UNWANTED_VALUE,
// SCAN_MISSING_VALUE for an option without a message of its own) on the
// standard error stream, with the usage text for an unknown option; returns
// the exit status 1.
using scan_usage_printer = void (*)(std::FILE* out, bool help);
int refuse_option(const option_scanner& s, scan_step step, scan_usage_printer usage);
