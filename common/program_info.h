// The package's name and version for every program's --version line, and
// the two long options that every program takes.
#pragma once

#include <cstdio>
#include <cstring>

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
