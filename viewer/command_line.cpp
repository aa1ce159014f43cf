/*
 * Turns argv into viewer.start_args and the layer sizes in viewer.weights. Options are taken
 * first, up to the first argument that does not begin with '-', and the four positional arguments
 * follow. An unusable set of positional arguments ends the program through the usage text, so the
 * caller goes on only once the data file name and all three counts are stored.
 */
#include "command_line.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "decimal_scan.h"
#include "program_info.h"
#include "program_name.h"
#include "tiles.h"
#include "viewer_state.h"

const option_help SCREEN_OPTIONS[2] = {
    {"-c", "monochrome display"},
    {"-fini", "read the settings from the file ini (default wtbox.ini)"},
};

namespace {

const option_help WATCH_AND_TILE_OPTIONS[] = {
    {"-w", "watch the data file: show its weights anew whenever it changes"},
    {"-twxh", "the hidden layer as tiles: each unit's weights as a w x h grid, such as -t8x8"},
};

void print_usage(std::FILE* out, bool help)
{
    if (help) {
        std::fprintf(out, "Usage:  %s {-c -fini -w -twxh} data inp hidden out\n", program_name().c_str());
        std::fputs(" data = data filename\n", out);
        std::fputs(" inp, hidden, out  = number of inputs, hidden, outputs\n", out);
        print_option_lines(out, {SCREEN_OPTIONS, WATCH_AND_TILE_OPTIONS, INFO_OPTION_LINES});
        return;
    }
    std::fprintf(out, "Usage:  %s {-c} data inp hidden out\n", program_name().c_str());
    std::fputs(" data = data filename,  -c  monochrome display\n", out);
    std::fputs(" inp, hidden, out  = number of inputs, hidden, outputs\n", out);
}

// The first blank-free word of an argument, as "%s" takes it.
std::string first_word(const char* text)
{
    // isspace is defined only for unsigned char values and EOF, so bytes from 128 up must not
    // reach it as negative chars.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p))
        ++p;
    const unsigned char* start = p;
    while (*p != '\0' && !std::isspace(*p))
        ++p;
    // The text " net.dat old" gives "net.dat"; an empty or all-blank argument leaves p at start
    // and gives an empty string.
    return std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
}

// Writes the three usage lines and ends the program with status 1.
[[noreturn]] void usage_stop()
{
    print_usage(stderr, false);
    std::exit(1);
}

}  // namespace

bool read_saturated_count(const char* text, int16_t& out)
{
    const decimal_scan d = scan_decimal(text);
    // No digit was scanned, so out keeps its old value.
    if (d.end == d.digits)
        return false;
    out = d.saturated;
    return true;
}

void scan_command_line(int argc, char** argv)
{
    set_program_name(argc >= 1 ? argv[0] : nullptr, "wtbox");
    int arg = 1;
    const char* tile_option = nullptr;  // the last -t as typed, for the messages
    // Only the character after the '-' picks one of the viewer's own options, so "-color" acts as
    // -c, and an unknown letter or a lone "-" is passed over.
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (answer_info(info_option_of(argv[arg]), "wtbox", print_usage))
            std::exit(0);
        if (argv[arg][1] == 'c')
            viewer.start_args.mono = 1;
        else if (argv[arg][1] == 'f')
            viewer.start_args.settings_file = argv[arg] + 2;
        else if (argv[arg][1] == 'w')
            viewer.start_args.watch = 1;
        else if (argv[arg][1] == 't') {
            tile_option = argv[arg];
            read_tile_option(argv[arg], viewer.start_args.tile_across, viewer.start_args.tile_down);
        }
    }
    // Arguments after the fourth positional one are ignored.
    if (argc - arg < 4)
        usage_stop();
    viewer.start_args.data_file = first_word(argv[arg]);
    if (!read_saturated_count(argv[arg + 1], viewer.weights.ninputs) ||
        !read_saturated_count(argv[arg + 2], viewer.weights.nhidden) ||
        !read_saturated_count(argv[arg + 3], viewer.weights.noutputs))
        usage_stop();
    const viewer_command_line& a = viewer.start_args;
    // tile_across starts at 0 and is filled here only after tile_option is set, so tile_option is
    // not null when this test passes.
    if (a.tile_across != 0)
        check_tile_grid(tile_option, "hidden", viewer.weights.ninputs, a.tile_across, a.tile_down);
}
