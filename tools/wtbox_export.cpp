#include "wtbox_export.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include <sys/stat.h>

#include "command_line.h"
#include "command_loop.h"
#include "graphics.h"
#include "layer_view.h"
#include "memory_stop.h"
#include "option_scan.h"
#include "output_file.h"
#include "panes.h"
#include "prep_file.h"
#include "program_info.h"
#include "program_name.h"
#include "settings.h"
#include "svg_picture.h"
#include "tiles.h"
#include "viewer_state.h"
#include "weight_figure.h"

namespace {

const option_help PICTURE_OPTIONS[] = {
    {"-opng", "the PNG file (default: the data file's name with .png; an empty name: none)"},
    {"-gsvg", "the SVG file (default: the PNG file's name with .svg; an empty name: none)"},
    {"-H", "the view options after it are for the hidden layer only"},
    {"-O", "the view options after it are for the output layer only"},
    {"--style=s", "screen (the viewer's screen, the default), map (a weight map) or hinton (a Hinton diagram)"},
    {"--classes=f", "map, hinton: name the units by netprep's prep.txt f, or the outputs by a list f"},
    {"--limit=m", "map, hinton: the scale from -m to +m (per layer after -H or -O), not from the weights"},
};

// Every option, for the scanner: -o and -g take their file only attached,
// since a bare -o or -g means no such file.
const option_spec EXPORT_SCANNED_OPTIONS[] = {
    {'c', nullptr, false}, {'f', nullptr, true},  {'o', nullptr, true, true}, {'g', nullptr, true, true},
    {'H', nullptr, false}, {'O', nullptr, false}, {'s', nullptr, true},       {'v', nullptr, false},
    {'u', nullptr, true},  {'r', nullptr, true},  {'t', nullptr, true},       {0, "style", true},
    {0, "classes", true},  {0, "limit", true},    {0, "help", false},         {0, "version", false},
};

const option_help VIEW_OPTIONS[] = {
    {"-sn", "view option: scale n, from 0 to 8191"},
    {"-v", "view option: each unit's boxes down a column"},
    {"-ua,b", "view option: units a to b"},
    {"-ra,b", "view option: connections a to b"},
    {"-twxh", "view option: each unit's weights as a w x h grid of boxes, such as -t8x8"},
};

void print_export_usage(std::FILE* out, bool help)
{
    std::fprintf(
        out,
        "Usage:  %s {-c -fini -opng -gsvg -H -O -sn -v -ua,b -ra,b -twxh --style=s --classes=f --limit=m} data inp "
        "hidden out\n",
        program_name().c_str());
    if (help) {
        std::fputs(" data = data filename\n", out);
        std::fputs(" inp, hidden, out  = number of inputs, hidden, outputs\n", out);
        print_option_lines(out, {SCREEN_OPTIONS, PICTURE_OPTIONS, VIEW_OPTIONS, INFO_OPTION_LINES});
        return;
    }
    std::fputs(" data = data filename,  -c  monochrome display,  -f  settings file\n", out);
    std::fputs(" inp, hidden, out  = number of inputs, hidden, outputs\n", out);
    std::fputs(" -o, -g  PNG and SVG file (an empty name: none)\n", out);
    std::fputs(" -H, -O  the options after it are for the hidden or the output layer only\n", out);
    std::fputs(" --style=screen, map or hinton,  --classes=f  prep.txt or class names,  --limit=m\n", out);
    std::fputs(" -s  scale,  -v  units as columns,  -u  units a to b,  -r  connections a to b\n", out);
    std::fputs(" -t  each unit's weights as a w x h grid of boxes, such as -t8x8\n", out);
}

[[noreturn]] void export_usage()
{
    print_export_usage(stderr, false);
    std::exit(1);
}

[[noreturn]] void bad_option(const char* arg, const char* why)
{
    std::fprintf(stderr, "%s: %s: %s\n", program_name().c_str(), arg, why);
    std::exit(1);
}

// "lo,hi", "lo hi" or "lo": read as the Unit and Range prompts read an entry,
// so one number stands for both ends.
void read_range(const char* arg, uint16_t& lo, uint16_t& hi)
{
    std::string text = arg + 2;
    for (char& c : text)
        if (c == ',')
            c = ' ';
    uint16_t a = 0, b = 0;
    const int got = scan_two_numbers(text.c_str(), a, b);
    if (got == 0)
        bad_option(arg, "needs a number or two, such as 2,4");
    lo = a;
    hi = got == 2 ? b : a;
}

// The value of the view option a (-s, -u, -r or -t; -v has none) read into
// given; one that cannot be used ends the program.
void read_view_value(const char* a, view_options& given)
{
    if (a[1] == 's') {
        char* end = nullptr;
        const long n = std::strtol(a + 2, &end, 10);
        if (end == a + 2 || *end != '\0' || n < 0 || n > MAX_SCALE)
            bad_option(a, "the scale must be a whole number from 0 to 8191");
        given.scale = static_cast<uint16_t>(n);
    } else if (a[1] == 'u') {
        read_range(a, given.unit_lo, given.unit_hi);
    } else if (a[1] == 'r') {
        read_range(a, given.link_lo, given.link_hi);
    } else if (a[1] == 't') {
        read_tile_option(a, given.tile_across, given.tile_down);
    }
}

// Gives v the view option a, whose value read_view_value put in given.
void set_view_option(view_options& v, const char* a, const view_options& given)
{
    if (a[1] == 's') {
        v.scale_set = true;
        v.scale = given.scale;
    } else if (a[1] == 'v') {
        v.flipped = true;
    } else if (a[1] == 'u') {
        v.units_set = true;
        v.unit_lo = given.unit_lo;
        v.unit_hi = given.unit_hi;
    } else if (a[1] == 't') {
        v.tiles_set = true;
        v.tile_across = given.tile_across;
        v.tile_down = given.tile_down;
        v.tile_option = a;
    } else {
        v.links_set = true;
        v.link_lo = given.link_lo;
        v.link_hi = given.link_hi;
    }
}

// Everything but the file name's directory and last extension.
std::string stem(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name.empty() ? "wtbox" : name;
}

// The pictures' names that no option gave: the data file's stem with .png,
// and the SVG next to the PNG (x.png gives x.svg).
void name_pictures(export_options& o, bool png_named, bool svg_named)
{
    if (!png_named)
        o.png_file = stem(viewer.start_args.data_file) + ".png";
    if (!svg_named)
        o.svg_file = o.png_file.size() > 4 && o.png_file.ends_with(".png")
                         ? o.png_file.substr(0, o.png_file.size() - 4) + ".svg"
                         : stem(viewer.start_args.data_file) + ".svg";
}

// The first four operands, with the options of wtbox's own in
// viewer_argv, read by wtbox's command-line reader under this program's
// name; later operands are passed over, as wtbox passes them over. Its own
// usage text would name the wrong options, so the counts are checked here
// first.
void scan_viewer_arguments(const std::vector<char*>& operands, std::vector<char*>& viewer_argv)
{
    if (operands.size() < 4)
        export_usage();
    int16_t count = 0;
    for (int i = 1; i <= 3; ++i)
        if (!read_saturated_count(operands[i], count))
            export_usage();
    std::string name = program_name();
    viewer_argv.insert(viewer_argv.begin(), name.data());
    viewer_argv.insert(viewer_argv.end(), operands.begin(), operands.begin() + 4);
    const int viewer_argc = static_cast<int>(viewer_argv.size());
    viewer_argv.push_back(nullptr);
    scan_command_line(viewer_argc, viewer_argv.data());
}

// Ends the program when a picture would be written over the data file or
// over a settings file that was read.
void refuse_pictures_over_inputs(const export_options& o)
{
    const std::string& data = viewer.start_args.data_file;
    const std::string settings =
        viewer.start_args.settings_file.empty() ? DEFAULT_SETTINGS_FILE : viewer.start_args.settings_file;
    struct stat st;
    const bool settings_read = stat(settings.c_str(), &st) == 0;
    for (const std::string* picture : {&o.png_file, &o.svg_file}) {
        if (picture->empty())
            continue;
        const char* input = same_regular_file(*picture, data)                        ? "data file"
                            : settings_read && same_regular_file(*picture, settings) ? "settings file"
                                                                                     : nullptr;
        if (input != nullptr) {
            std::fprintf(stderr, "%s: the picture file %s is the same file as the %s %s\n", program_name().c_str(),
                         picture->c_str(), input, input[0] == 'd' ? data.c_str() : settings.c_str());
            std::exit(1);
        }
    }
}

// The value of --limit: a finite number above 0 that a float holds.
float read_limit(const char* shown, const char* value)
{
    char* end = nullptr;
    const double m = std::strtod(value, &end);
    if (end == value || *end != '\0' || !(m > 0) || m > std::numeric_limits<float>::max())
        bad_option(shown, "the limit must be a number above 0");
    return static_cast<float>(m);
}

// The value of --style or --classes into o.
void read_figure_option(const option_spec& opt, const char* value, const std::string& shown, export_options& o)
{
    if (std::strcmp(opt.name, "style") == 0) {
        const std::string style = value;
        if (style == "screen")
            o.style = STYLE_SCREEN;
        else if (style == "map")
            o.style = STYLE_MAP;
        else if (style == "hinton")
            o.style = STYLE_HINTON;
        else
            bad_option(shown.c_str(), "the style is screen, map or hinton");
        return;
    }
    o.classes_file = value;
    if (o.classes_file.empty())
        bad_option(shown.c_str(), "needs the name of a prep.txt file");
}

// A class name longer than this is no name: the file is something else.
constexpr std::size_t LONGEST_CLASS_NAME = 4096;

// The lines of a list of class names that are not comments (a # first),
// the line feeds (and a carriage return before one) dropped; at most most
// of them. Ends the program on an overlong line.
std::vector<std::string> read_name_lines(std::FILE* f, const std::string& name, std::size_t most)
{
    std::vector<std::string> lines;
    std::string line;
    int number = 1;
    for (int c = std::getc(f); lines.size() < most; c = std::getc(f)) {
        if (c != EOF && c != '\n') {
            line += static_cast<char>(c);
            if (line.size() > LONGEST_CLASS_NAME)
                stop_with(name + ": line " + std::to_string(number) + " is longer than " +
                          std::to_string(LONGEST_CLASS_NAME) + " characters: not a list of class names");
            continue;
        }
        if (c == EOF && line.empty())
            break;
        if (line.ends_with('\r'))
            line.pop_back();
        if (!line.starts_with('#'))
            lines.push_back(line);
        line.clear();
        ++number;
        if (c == EOF)
            break;
    }
    if (std::ferror(f) != 0)
        stop_on_file("read", name);
    return lines;
}

// The names of --classes: prep.txt gives the classes and the input
// columns, checked against the network's outputs and inputs; any other
// file is a list of the classes alone, one a line.
void name_from_prep_file(const std::string& name, layer_figure& hidden, layer_figure& output)
{
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (f == nullptr)
        stop_on_file("open", name);
    const std::size_t outputs = static_cast<std::size_t>(output.units);
    const std::vector<std::string> lines = read_name_lines(f, name, outputs + 1);
    std::fclose(f);
    if (lines.empty() || !(lines[0] == "netprep" || lines[0].starts_with("netprep "))) {
        for (std::size_t i = 0; i < lines.size() && i < outputs; ++i) {
            if (lines[i].empty())
                stop_with(name + ": class name " + std::to_string(i + 1) + " is an empty line");
            output.unit_names.push_back(printable_text(lines[i]));
        }
        if (lines.size() != outputs)
            stop_with(name + ": " +
                      (lines.size() > outputs ? "more than " + std::to_string(outputs) : std::to_string(lines.size())) +
                      " class names for the network's " + std::to_string(outputs) + " outputs");
        return;
    }
    const prep_description d = read_prep_file_or_stop(name, "");
    const auto mismatch = [&](std::size_t given, const char* what, int wanted, const char* units) {
        if (given != static_cast<std::size_t>(wanted)) {
            std::fprintf(stderr, "%s: %s: %zu %s for the network's %d %s\n", program_name().c_str(), name.c_str(),
                         given, what, wanted, units);
            std::exit(1);
        }
    };
    mismatch(d.classes.size(), "classes", output.units, "outputs");
    mismatch(d.inputs.size(), "input columns", hidden.links, "inputs");
    for (const prep_class& c : d.classes)
        output.unit_names.push_back(printable_text(c.name));
    for (const prep_input& in : d.inputs)
        hidden.link_names.push_back(printable_text(in.name));
}

// Figures far beyond any screen or printer are refused rather than half
// made: a figure of 100 million pixels is 300 MB of RGB.
constexpr long long MOST_FIGURE_PIXELS = 100'000'000;

// The weight map or Hinton diagram of the loaded weights, as the file has
// them, into the PNG and the SVG.
int export_figure(const export_options& o)
{
    viewer.weights.keep_file_values = 1;
    load_weights();
    refuse_pictures_over_inputs(o);
    const viewer_weights& w = viewer.weights;
    layer_figure hidden, output;
    hidden.layer = "hidden";
    hidden.link_kind = "input";
    hidden.weights = w.file_hidden_w;
    hidden.units = w.nhidden;
    hidden.links = w.ninputs;
    output.layer = "output";
    output.link_kind = "hidden unit";
    output.weights = w.file_out_w;
    output.units = w.noutputs;
    output.links = w.nhidden;
    if (o.hidden.tiles_set) {
        hidden.tile_across = o.hidden.tile_across;
        hidden.tile_down = o.hidden.tile_down;
    }
    if (o.output.tiles_set) {
        output.tile_across = o.output.tile_across;
        output.tile_down = o.output.tile_down;
    }
    hidden.limit = o.hidden_limit;
    output.limit = o.output_limit;
    if (!o.classes_file.empty())
        name_from_prep_file(o.classes_file, hidden, output);
    const figure f = weight_figure(o.style, hidden, output);
    if (static_cast<long long>(f.width) * f.height > MOST_FIGURE_PIXELS) {
        std::fprintf(stderr,
                     "%s: the figure would be %d x %d pixels, more than %lld; show the hidden layer as tiles "
                     "(-H -tWxH) or a smaller network\n",
                     program_name().c_str(), f.width, f.height, MOST_FIGURE_PIXELS);
        std::exit(1);
    }
    int status = 0;
    if (!o.png_file.empty() && !write_figure_png(f, o.png_file)) {
        report_file_failure("write", o.png_file);
        status = 1;
    }
    if (!o.svg_file.empty() && !write_figure_svg(f, o.svg_file)) {
        report_file_failure("write", o.svg_file);
        status = 1;
    }
    free_weights();
    return status;
}

}  // namespace

void scan_export_command_line(int argc, char** argv, export_options& o)
{
    set_program_name(argc >= 1 ? argv[0] : nullptr, "wtbox-export");
    bool png_named = false, svg_named = false;
    // wtbox's own options go on to its command-line reader, each with its
    // value attached as that reader takes it.
    std::vector<std::string> viewer_options;
    std::vector<char*> operands;
    // Which views the view options act on: both until -H or -O.
    bool for_hidden = true, for_output = true;
    option_scanner scan = start_option_scan(argc, argv, EXPORT_SCANNED_OPTIONS);
    for (scan_step step = next_option(scan); step != SCAN_END; step = next_option(scan)) {
        if (step == SCAN_OPERAND) {
            operands.push_back(const_cast<char*>(scan.operand));
            continue;
        }
        if (step == SCAN_MISSING_VALUE)
            std::exit(refuse_option(scan, step, print_export_usage));
        if (step != SCAN_OPTION)
            continue;  // ignored, as wtbox ignores options it does not know
        const option_spec& opt = *scan.option;
        if (opt.letter == 0 && (std::strcmp(opt.name, "help") == 0 || std::strcmp(opt.name, "version") == 0)) {
            answer_info(opt.name[0] == 'h' ? INFO_HELP : INFO_VERSION, "wtbox-export", print_export_usage);
            std::exit(0);
        }
        if (opt.letter == 0 && std::strcmp(opt.name, "limit") == 0) {
            const float limit = read_limit(scan.shown.c_str(), scan.value);
            if (for_hidden)
                o.hidden_limit = limit;
            if (for_output)
                o.output_limit = limit;
            continue;
        }
        if (opt.letter == 0) {
            read_figure_option(opt, scan.value, scan.shown, o);
            continue;
        }
        const std::string& a = scan.shown;
        switch (opt.letter) {
        case 'c':
        case 'f':
            viewer_options.push_back(a);
            continue;
        case 'o':
            o.png_file = scan.value;
            png_named = true;
            continue;
        case 'g':
            o.svg_file = scan.value;
            svg_named = true;
            continue;
        case 'H':
        case 'O':
            for_hidden = opt.letter == 'H';
            for_output = opt.letter == 'O';
            continue;
        default:
            break;
        }
        view_options given;
        read_view_value(a.c_str(), given);
        if (for_hidden)
            set_view_option(o.hidden, a.c_str(), given);
        if (for_output)
            set_view_option(o.output, a.c_str(), given);
    }
    std::vector<char*> viewer_argv;
    for (std::string& v : viewer_options)
        viewer_argv.push_back(v.data());
    scan_viewer_arguments(operands, viewer_argv);
    if (o.hidden.tiles_set)
        check_tile_grid(o.hidden.tile_option.c_str(), "hidden", viewer.weights.ninputs, o.hidden.tile_across,
                        o.hidden.tile_down);
    if (o.output.tiles_set)
        check_tile_grid(o.output.tile_option.c_str(), "output", viewer.weights.nhidden, o.output.tile_across,
                        o.output.tile_down);
    if (!o.classes_file.empty() && o.style == STYLE_SCREEN)
        bad_option(("--classes=" + o.classes_file).c_str(), "names units in the map and hinton styles only");
    if ((o.hidden_limit > 0 || o.output_limit > 0) && o.style == STYLE_SCREEN)
        bad_option("--limit", "sets the scale of the map and hinton styles only");
    name_pictures(o, png_named, svg_named);
}

int export_main(int argc, char** argv)
{
    export_options o;
    scan_export_command_line(argc, argv, o);
    set_activity("making the pictures");
    if (o.style != STYLE_SCREEN)
        return export_figure(o);
    viewer.weights.keep_file_values = 1;  // for the SVG's box titles
    load_weights();
    read_settings(viewer.start_args.settings_file);
    refuse_pictures_over_inputs(o);

    // wtbox's own start-up, on the in-memory screen.
    graphics_set_device(DEVICE_MEMORY);
    set_up_screen(o.hidden, o.output);

    // Then the keys V, O, V: the menu, and each view drawn once.
    start_recording();
    start_command_loop();
    run_command('V');
    run_command('O');
    run_command('V');
    stop_recording();

    int status = 0;
    if (!o.png_file.empty() && !graphics_save_png(o.png_file)) {
        report_file_failure("write", o.png_file);
        status = 1;
    }
    if (!o.svg_file.empty() && !write_svg(o.svg_file)) {
        report_file_failure("write", o.svg_file);
        status = 1;
    }
    quit_viewer();
    return status;
}
