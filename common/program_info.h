// The package's name and version for every program's --version line, the
// two long options that every program takes, and the option lines of the
// usage and --help texts.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>

#ifndef NETTOOLS_VERSION
#error "NETTOOLS_VERSION comes from CMake's project(VERSION)"
#endif

constexpr const char* PACKAGE_NAME = "nettools";
constexpr const char* PACKAGE_VERSION = NETTOOLS_VERSION;

enum info_option { INFO_NONE, INFO_HELP, INFO_VERSION };

// --help and --version, spelt out in full; anything else is INFO_NONE.
inline info_option info_option_of(const char* arg)
{
    if (std::strcmp(arg, "--help") == 0)
        return INFO_HELP;
    if (std::strcmp(arg, "--version") == 0)
        return INFO_VERSION;
    return INFO_NONE;
}

// "program (nettools) 1.0" on the standard output stream.
inline void print_version(const char* program)
{
    std::printf("%s (%s) %s\n", program, PACKAGE_NAME, PACKAGE_VERSION);
}

// Writes a program's usage text (on the error path), or with help its
// --help text, which lists every option.
using usage_printer = void (*)(std::FILE* out, bool help);

// For INFO_HELP, the --help text on the standard output; for INFO_VERSION,
// the version line of program. False (and nothing written) for INFO_NONE;
// true tells the caller to end with status 0.
bool answer_info(info_option info, const char* program, usage_printer usage);

// "PROGRAM: ARG: unknown option", then the usage text, on the standard
// error stream; returns the exit status 1.
int refuse_unknown_option(const char* arg, usage_printer usage);

// One line of an option list: the option as it is typed and what it does.
struct option_help {
    const char* option;
    const char* meaning;
};

// The lines of --help and --version, which end every --help text.
extern const option_help INFO_OPTION_LINES[2];
// "--", after which no argument is an option.
extern const option_help END_OF_OPTIONS_LINE[1];

// Writes "   OPTION  =>  MEANING" a line each, every option padded to the
// longest of all the groups.
void print_option_lines(std::FILE* out, std::initializer_list<std::span<const option_help>> groups);

// The option lines of a usage text: options; of a --help text (help):
// options, "--" when the program takes it, --help and --version.
void print_option_list(std::FILE* out, std::span<const option_help> options, bool help, bool takes_end_of_options);
