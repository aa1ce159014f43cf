/*
 * Answers the information options, refuses unknown ones and lays out option lists. The usage text
 * comes from the caller's usage_printer, which is told the stream and whether the full help is
 * wanted.
 */
#include "program_info.h"

#include <algorithm>

#include "program_name.h"

const option_help INFO_OPTION_LINES[2] = {
    {"--help", "show this help and exit"},
    {"--version", "show the version and exit"},
};

const option_help END_OF_OPTIONS_LINE[1] = {
    {"--", "the arguments after it are not options"},
};

bool answer_info(info_option info, const char* program, usage_printer usage)
{
    if (info == INFO_HELP)
        usage(stdout, true);
    else if (info == INFO_VERSION)
        print_version(program);
    return info != INFO_NONE;
}

int refuse_unknown_option(const char* arg, usage_printer usage)
{
    std::fprintf(stderr, "%s: %s: unknown option\n", program_name().c_str(), arg);
    usage(stderr, false);
    return 1;
}

void print_option_lines(std::FILE* out, std::initializer_list<std::span<const option_help>> groups)
{
    // The width is taken over all groups before anything is written, so the arrows line up across
    // them: with "--version" the longest it is 9, and "--help" gets three blanks.
    int width = 0;
    for (const std::span<const option_help> g : groups)
        for (const option_help& o : g)
            width = std::max(width, static_cast<int>(std::strlen(o.option)));
    for (const std::span<const option_help> g : groups)
        for (const option_help& o : g)
            std::fprintf(out, "   %-*s  =>  %s\n", width, o.option, o.meaning);
}

void print_option_list(std::FILE* out, std::span<const option_help> options, bool help, bool takes_end_of_options)
{
    // Without help the common lines are left out, and takes_end_of_options has no effect.
    if (!help)
        print_option_lines(out, {options});
    else if (takes_end_of_options)
        print_option_lines(out, {options, END_OF_OPTIONS_LINE, INFO_OPTION_LINES});
    else
        print_option_lines(out, {options, INFO_OPTION_LINES});
}
