// wtbox-export against the viewer itself: the viewer runs in this process on
// the in-memory screen with scripted keys, from the same weight file and
// settings; the exported PNG must hold its screen pixel for pixel, and the
// SVG's boxes and texts, drawn again pixel by pixel, the same picture.
#include <png.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "viewer_screen.h"

namespace {

// EXAMPLES_DIR and FIXTURES_DIR are macros the build must supply. These paths and COLOUR_SETTINGS
// must stay above EXPORT_CASES, because constants in one source file are initialised from top to
// bottom and the table copies their values.
const std::string XOR_WTS = std::string(EXAMPLES_DIR) + "/xor/start.wts";
const std::string DIGITS_WTS = std::string(EXAMPLES_DIR) + "/digits/start.wts";
const std::string TILES_WTS = std::string(FIXTURES_DIR) + "/tiles-4-6-2.wts";

// The common form in which the PNG, the viewer's screen and the redrawn SVG are compared. A width
// and height of 0 stand for a picture that could not be read.
struct rgb_image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
    // There is no bounds check, so the tests assert equal sizes before they index two pictures
    // with the same x and y.
    uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Decodes a PNG through libpng's simplified API. A failure at either step returns the empty
// picture, because width and height are set after the pixels have been read; the callers' size
// assertions then fail and stop the test.
rgb_image read_png(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    rgb_image out;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    // The format must be set before PNG_IMAGE_SIZE is taken, since the size depends on it: three
    // bytes a pixel here, with no alpha.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which lets the loop below step through the
    // whole buffer three bytes at a time without regard to row ends.
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        return out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        out.pixels.push_back(uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2]);
    return out;
}

// Copies the in-memory screen as it stands at the call, so it has to run after the keys and before
// the fixture is torn down. Palette indices go through graphics_rgb to give the same 0xRRGGBB
// values as read_png.
rgb_image viewer_screen()
{
    rgb_image out;
    out.width = graphics_width();
    out.height = graphics_height();
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            out.pixels.push_back(graphics_rgb(graphics_pixel(x, y)));
    return out;
}

// Skips the leading character and reads the rest as hexadecimal, so #0000aa gives 0xaa. An empty
// string, which is what attribute returns for a missing attribute, makes substr throw, and the
// test fails there.
uint32_t parse_colour(const std::string& hex)
{
    return static_cast<uint32_t>(std::stoul(hex.substr(1), nullptr, 16));
}

// A missing attribute and one with an empty value both come back as an empty string. Callers use
// that to tell outlined boxes from filled ones and to default x and y.
std::string attribute(const std::string& element, const std::string& name)
{
    // The leading space keeps a short name from matching the end of a longer one: a search for d
    // must not stop at id.
    const std::string key = " " + name + "=\"";
    const std::size_t at = element.find(key);
    if (at == std::string::npos)
        return "";
    const std::size_t start = at + key.size();
    return element.substr(start, element.find('"', start) - start);
}

// Draws the SVG as the export writes it: clip groups, one-pixel outlines
// through pixel centres, filled rectangles in a colour or an 8 x 8 pattern
// anchored at the origin, and texts as paths of "Mx yhwvhh-wz" rectangles.
rgb_image draw_svg(const std::string& svg)
{
    // Stays 0 x 0 until the svg element gives the size, so that element has to come before
    // anything drawn. Later elements overwrite earlier ones, as in SVG's own painting order.
    rgb_image img;
    std::map<std::string, std::vector<int>> clips;          // id: x, y, w, h
    std::map<std::string, std::vector<uint32_t>> patterns;  // id: 64 pixels
    // The clip in force as x, y, w, h; empty means that drawing is limited by the picture's edges
    // alone.
    std::vector<int> clip;
    std::vector<std::vector<int>> clip_stack;
    std::string current_clip_id, current_pattern_id;
    // Rectangles met while this is true define clips and patterns and are not drawn. It turns
    // false at the line that begins with the closing defs tag, before the elements of that line
    // are looked at.
    bool in_defs = true;
    // Every drawn pixel goes through here. Pixels outside the picture are dropped without
    // complaint, because zoomed boxes may run past the edges and a real renderer cuts them there
    // too.
    auto put = [&](long long px, long long py, uint32_t c) {
        if (px < 0 || py < 0 || px >= img.width || py >= img.height)
            return;
        // The clip's right and bottom edges are exclusive: x 10 with width 5 lets columns 10 to 14
        // through.
        if (!clip.empty() && (px < clip[0] || py < clip[1] || px >= clip[0] + clip[2] || py >= clip[1] + clip[3]))
            return;
        img.pixels[static_cast<std::size_t>(py) * img.width + px] = c;
    };
    std::istringstream lines(svg);
    // An element must begin and end on one line, since its closing bracket is looked for within
    // the line.
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("</defs>", 0) == 0)
            in_defs = false;
        // Visits each opening bracket in the line. Text between elements, such as the words of a
        // title, is passed over, and so are elements that have no branch below.
        for (std::size_t open = line.find('<'); open != std::string::npos; open = line.find('<', open + 1)) {
            const std::size_t close = line.find('>', open);
            const std::string e = line.substr(open, close - open + 1);
            const std::string tag = e.substr(1, e.find_first_of(" />", 1) - 1);
            if (tag == "svg") {
                img.width = std::stoi(attribute(e, "width"));
                img.height = std::stoi(attribute(e, "height"));
                // The starting colour is a marker: a pixel that no element paints keeps it and
                // shows up as a difference wherever the screen has another colour.
                img.pixels.assign(static_cast<std::size_t>(img.width) * img.height, 0xdeadbe);
            } else if (tag == "clipPath") {
                // The id waits here until the next rectangle, which gives the clip its box.
                current_clip_id = attribute(e, "id");
            } else if (tag == "pattern") {
                // This id stays current for all the rectangles that follow until another pattern
                // begins. Clearing the clip id makes sure that the pattern's first rectangle is
                // not taken for a clip box.
                current_pattern_id = attribute(e, "id");
                current_clip_id.clear();
            } else if (tag == "g") {
                // A pane's group clips; a box's group (its title) keeps the
                // clip it stands in.
                clip_stack.push_back(clip);
                const std::string id = attribute(e, "clip-path");
                // A reference such as url(#a) has 7 characters; leaving out the first five and the
                // last one gives the id a. An id that was not defined makes at throw, which fails
                // the test.
                if (!id.empty())
                    clip = clips.at(id.substr(5, id.size() - 6));
            } else if (tag == "/g") {
                clip = clip_stack.back();
                clip_stack.pop_back();
            } else if (tag == "path") {
                const uint32_t c = parse_colour(attribute(e, "fill"));
                std::istringstream d(attribute(e, "d"));
                // Each turn reads one rectangle of the path. M12 5h3v1h-3z gives x 12, y 5, width
                // 3, height 1 and back -3, and so paints columns 12 to 14 of row 5.
                for (char m, h, v, h2, z; d >> m >> std::ws;) {
                    long long x = 0, y = 0, w = 0, hh = 0, back = 0;
                    d >> x >> y >> h >> w >> v >> hh >> h2 >> back >> z;
                    // The way back must undo the width exactly. Any other path shape is reported
                    // as a failure instead of being drawn approximately; the rest of that path is
                    // then left out.
                    if (!d || m != 'M' || h != 'h' || v != 'v' || h2 != 'h' || z != 'z' || back != -w) {
                        ADD_FAILURE() << "a text path not made of rectangles: " << e;
                        break;
                    }
                    for (long long py = y; py < y + hh; ++py)
                        for (long long px = x; px < x + w; ++px)
                            put(px, py, c);
                }
            } else if (tag == "rect") {
                const std::string fill = attribute(e, "fill"), stroke = attribute(e, "stroke");
                const std::string xs = attribute(e, "x"), ys = attribute(e, "y");
                // SVG takes a missing x or y as 0. They are read as fractions because outlines lie
                // on half pixels.
                const double x = xs.empty() ? 0 : std::stod(xs), y = ys.empty() ? 0 : std::stod(ys);
                const int w = std::stoi(attribute(e, "width")), h = std::stoi(attribute(e, "height"));
                // The first rectangle after a clipPath is its box. Clearing the id hands the
                // rectangles after it back to the pattern branch below.
                if (in_defs && !current_clip_id.empty()) {
                    clips[current_clip_id] = {int(x), int(y), w, h};
                    current_clip_id.clear();
                    continue;
                }
                if (in_defs) {
                    // The lookup creates an empty entry for a new id. The pattern's first
                    // rectangle is its background and fills all 64 pixels; each later one sets the
                    // single pixel at its x and y, so x 3, y 2 sets index 19.
                    std::vector<uint32_t>& p = patterns[current_pattern_id];
                    if (p.empty())
                        p.assign(64, parse_colour(fill));
                    else
                        p[int(y) * 8 + int(x)] = parse_colour(fill);
                    continue;
                }
                // An outline runs through pixel centres, so its far edge lies a full width away
                // from its near edge: x 10.5 with width 4 covers columns 10 to 14, five pixels,
                // where a filled box of width 4 covers four.
                if (!stroke.empty()) {
                    const int x1 = int(x - 0.5), y1 = int(y - 0.5), x2 = x1 + w, y2 = y1 + h;
                    const uint32_t c = parse_colour(stroke);
                    for (int px = x1; px <= x2; ++px) {
                        put(px, y1, c);
                        put(px, y2, c);
                    }
                    for (int py = y1; py <= y2; ++py) {
                        put(x1, py, c);
                        put(x2, py, c);
                    }
                } else {
                    for (int py = int(y); py < int(y) + h; ++py)
                        for (int px = int(x); px < int(x) + w; ++px) {
                            // The pattern pixel depends on the place on the screen and not on the
                            // box's corner, so neighbouring boxes continue one pattern. Column 10,
                            // row 17 takes index 1 * 8 + 2 = 10.
                            if (fill.rfind("url(#", 0) == 0)
                                put(px, py, patterns.at(fill.substr(5, fill.size() - 6))[(py % 8) * 8 + px % 8]);
                            else
                                put(px, py, parse_colour(fill));
                        }
                }
            }
        }
    }
    return img;
}

// One picture described twice: wtbox_options and keys bring the viewer to it, export_options ask
// the exporter for it directly. The weights, sizes and settings are shared by both, so a
// difference in the pictures comes from the two descriptions or the two programs.
struct export_case {
    std::string name;
    std::string weights;  // weight file
    std::string sizes;    // "inp hidden out"
    std::vector<std::string> wtbox_options;
    std::string keys;  // typed into the viewer after its start
    std::vector<std::string> export_options;
    // The text of the settings file and not its path; write_settings puts it on disk.
    std::string settings = "";  // a settings file for both, when given
    // When true, the rows of the prompt pane are left out of the comparison.
    bool prompts = false;       // the keys used Unit or Range
    // Tiles as the viewer's views are given them before the keys: across,
    // down and scale, for the hidden and the output view.
    std::vector<int> hidden_tiles = {};
    std::vector<int> output_tiles = {};
    // Compared whole, final line break included. The empty default therefore demands that the
    // export prints no message at all.
    std::string notice = "";  // the export's standard error
};

// Writes the tile fields straight into a view, for cases that do not use the viewer's -t option.
// The list is either empty, which leaves the view as it is, or holds all three values.
void set_tiles(layer_view& v, const std::vector<int>& t)
{
    if (t.empty())
        return;
    v.tile_across = static_cast<int16_t>(t[0]);
    v.tile_down = static_cast<int16_t>(t[1]);
    v.scale = static_cast<uint16_t>(t[2]);
}

// Lets GoogleTest print a case by its name in its messages instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const export_case& c)
{
    return os << c.name;
}

// The option naming case c's settings file, written into dir; none when the
// case has no settings.
std::vector<std::string> write_settings(const export_case& c, const std::string& dir)
{
    if (c.settings.empty())
        return {};
    // A test may come here twice for one case, once itself and once through run_export. Both calls
    // write the same text to the same path, so the viewer and the exporter read identical
    // settings.
    write_text_file(dir + "/my.ini", c.settings);
    return {"-f" + dir + "/my.ini"};
}

// The export of case c into dir/out.png and dir/out.svg.
program_run run_export(const export_case& c, const std::string& dir)
{
    // Both file names are given, so the result lands in dir and not beside the weight file, which
    // is where the default names would put it.
    std::vector<std::string> args = {"-o" + dir + "/out.png", "-g" + dir + "/out.svg"};
    for (const std::string& s : write_settings(c, dir))
        args.push_back(s);
    // The order within export_options matters and is kept: -H and -O apply to the view options
    // that come after them.
    args.insert(args.end(), c.export_options.begin(), c.export_options.end());
    args.push_back(c.weights);
    for (const std::string& s : words_of(c.sizes))
        args.push_back(s);
    return run_program(EXPORT_PATH, args, dir, "", {}, "wtbox-export");
}

// Joins the in-memory viewer with a scratch directory for the exporter's files, one for each case.
// The viewer runs inside the test process, while the exporter runs as a separate program.
class ExportMatchesViewer : public ViewerScreen, public testing::WithParamInterface<export_case> {
protected:
    std::string dir;
    void SetUp() override
    {
        ViewerScreen::SetUp();
        dir = make_scratch_dir();
    }
    void TearDown() override
    {
        ViewerScreen::TearDown();
        remove_scratch_dir(dir);
    }

    // wtbox's start-up as its main routine runs it, on the in-memory screen.
    void start_viewer(const std::vector<std::string>& args)
    {
        std::vector<std::string> storage = {"wtbox"};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the strings of storage, so it is built after the last insert: a vector
        // that grows moves its strings and would leave the pointers dangling.
        for (std::string& s : storage)
            argv.push_back(s.data());
        scan_command_line(static_cast<int>(argv.size()), argv.data());
        load_weights();
        // The settings file's name comes from viewer.start_args, so the command line has to be
        // scanned first.
        read_settings(viewer.start_args.settings_file);
        // The device is chosen before the screen is opened, so that the viewer draws into memory,
        // where viewer_screen can read the pixels back.
        graphics_set_device(DEVICE_MEMORY);
        open_viewer_screen();
        start_command_loop();
        running = true;
    }
};

TEST_P(ExportMatchesViewer, PngIsTheViewersScreenAndSvgHasItsBoxes)
{
    const export_case& c = GetParam();
    const std::vector<std::string> settings_option = write_settings(c, dir);
    const program_run r = run_export(c, dir);
    // Stops here if the export failed, since there would be no files worth comparing and its
    // message is the useful part.
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text, c.notice);

    std::vector<std::string> viewer_args = c.wtbox_options;
    viewer_args.insert(viewer_args.end(), settings_option.begin(), settings_option.end());
    viewer_args.push_back(c.weights);
    for (const std::string& s : words_of(c.sizes))
        viewer_args.push_back(s);
    start_viewer(viewer_args);
    set_tiles(viewer.hidden_view, c.hidden_tiles);
    set_tiles(viewer.output_view, c.output_tiles);
    ASSERT_TRUE(press(c.keys));
    const rgb_image screen = viewer_screen();
    // Taken from the running viewer, so the rows left out follow the pane's actual place. Both top
    // and bottom belong to the pane.
    const pane prompt = viewer.panes.pane_table[PANE_PROMPT];

    const rgb_image png = read_png(dir + "/out.png");
    // Has to be an assertion that ends the test: a PNG that could not be read has width 0, and the
    // loops below index it without bounds checks.
    ASSERT_EQ(png.width, screen.width);
    ASSERT_EQ(png.height, screen.height);
    // Counting gives one result for the whole picture instead of a message for each pixel. lit
    // guards against an empty success, in which two blank pictures would agree.
    int differing = 0, lit = 0;
    for (int y = 0; y < screen.height; ++y) {
        // After a prompt the viewer's prompt box shows it; the export has
        // typed nothing.
        if (c.prompts && y >= prompt.top && y <= prompt.bottom)
            continue;
        for (int x = 0; x < screen.width; ++x) {
            differing += png.at(x, y) != screen.at(x, y);
            lit += screen.at(x, y) != graphics_rgb(0);
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 0);

    // The SVG is compared with the viewer's screen and not with the PNG, so each output is checked
    // on its own against the same reference.
    const rgb_image svg = draw_svg(read_text_file(dir + "/out.svg"));
    ASSERT_EQ(svg.width, screen.width);
    ASSERT_EQ(svg.height, screen.height);
    int svg_differing = 0;
    for (int y = 0; y < screen.height; ++y) {
        if (c.prompts && y >= prompt.top && y <= prompt.bottom)
            continue;
        for (int x = 0; x < screen.width; ++x)
            svg_differing += svg.at(x, y) != screen.at(x, y);
    }
    EXPECT_EQ(svg_differing, 0);
}

const std::string COLOUR_SETTINGS = "FONT = 0\nCHARSIZE = 2\nTEXTLEADING = 4\nINTERNALTEXTLEADING = 1\n"
                                    "BACKGROUNDCOLOR = 1\nDEFAULTCOLOR = 10\n";

const std::vector<export_case> EXPORT_CASES = {
    export_case{"xor_both_views", XOR_WTS, "2 2 1", {}, "vov", {}},
    export_case{"monochrome", XOR_WTS, "2 2 1", {"-c"}, "vov", {"-c"}},
    export_case{"scales_per_view", DIGITS_WTS, "64 32 10", {}, "zzoz", {"-H", "-s3", "-O", "-s2"}},
    export_case{"single_pixels", DIGITS_WTS, "64 32 10", {}, "sos", {"-s0"}},
    export_case{"zoomed_past_the_pane_edges", DIGITS_WTS, "64 32 10", {}, "zzzzzozzzzz", {"-s6"}},
    export_case{"units_as_columns", DIGITS_WTS, "64 32 10", {}, "fof", {"-v"}},
    export_case{"ranges_as_typed",
                DIGITS_WTS,
                "64 32 10",
                {},
                "u2 5\rr10 40\rovr3\r",
                {"-H", "-u2,5", "-r10,40", "-O", "-r3"},
                "",
                true},
    export_case{"ranges_clamped",
                DIGITS_WTS,
                "64 32 10",
                {},
                "u30 99\rr60 100\rou40000\rv",
                {"-H", "-u30,99", "-r60,100", "-O", "-u40000"},
                "",
                true},
    export_case{"settings_file_colours_and_text", XOR_WTS, "2 2 1", {}, "vofv", {"-O", "-v"}, COLOUR_SETTINGS},
    // Tiles. Without a scale the largest at which every unit fits: the
    // hidden pane's last column and row are 639 and 238, the output
    // pane's 639 and 200; a grid of n cells spans (n - 1) cells and a
    // box, and the next grid starts n + 1 cells on.
    export_case{
        "hidden_2x2_at_the_largest_scale", TILES_WTS, "4 6 2", {}, "vov", {"-H", "-t2x2"}, "", false, {2, 2, 11}},
    export_case{"output_3x2", TILES_WTS, "4 6 2", {}, "vov", {"-O", "-t3x2"}, "", false, {}, {3, 2, 22}},
    export_case{"output_2x3", TILES_WTS, "4 6 2", {}, "vov", {"-O", "-t2x3"}, "", false, {}, {2, 3, 16}},
    export_case{"both_layers_at_scales_given_in_monochrome",
                TILES_WTS,
                "4 6 2",
                {"-c"},
                "vov",
                {"-c", "-H", "-t2x2", "-s3", "-O", "-t2x3", "-s0"},
                "",
                false,
                {2, 2, 3},
                {2, 3, 0}},
    export_case{"units_chosen_and_flip_ignored",
                TILES_WTS,
                "4 6 2",
                {},
                "u1 3\rvov",
                {"-H", "-t2x2", "-u1,3", "-v"},
                "",
                true,
                {2, 2, 19}},
    // wtbox -t: the same tiles on the screen, at the same start scale;
    // Zoom and Shrink step from it, Unit chooses the units, and Flip
    // and Range change nothing in the picture.
    export_case{"wtbox_tiles_of_the_digits", DIGITS_WTS, "64 32 10", {"-t8x8"}, "vov", {"-H", "-t8x8"}},
    export_case{"screen_style_named", DIGITS_WTS, "64 32 10", {"-t8x8"}, "vov", {"--style=screen", "-H", "-t8x8"}},
    export_case{"wtbox_tiles_shrunk_units_chosen",
                TILES_WTS,
                "4 6 2",
                {"-t2x2"},
                "su1 3\rvov",
                {"-H", "-t2x2", "-s10", "-u1,3"},
                "",
                true},
    export_case{"wtbox_tiles_zoomed_flipped_range_typed",
                TILES_WTS,
                "4 6 2",
                {"-c", "-t2x2"},
                "zfr1 2\rov",
                {"-c", "-H", "-t2x2", "-s12", "-r1,2"},
                "",
                true,
                {},
                {},
                "wtbox-export: hidden layer: 4 of 6 units fit as 2x2 tiles at scale 12\n"},
    export_case{"hidden_does_not_fit_at_the_scale_asked",
                TILES_WTS,
                "4 6 2",
                {},
                "vov",
                {"-H", "-t2x2", "-s20"},
                "",
                false,
                {2, 2, 20},
                {},
                "wtbox-export: hidden layer: 2 of 6 units fit as 2x2 tiles at scale 20\n"},
};

// GoogleTest appends this to the suite's name, so a single case can be picked with a filter by its
// name.
std::string case_name(const testing::TestParamInfo<export_case>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportMatchesViewer, testing::ValuesIn(EXPORT_CASES), case_name);

// The cases of the table above that are named, in that order (before any
// test runs: a name not in the table stops the program).
std::vector<export_case> cases_named(const std::vector<std::string>& names)
{
    std::vector<export_case> out;
    for (const std::string& n : names) {
        const auto found =
            std::find_if(EXPORT_CASES.begin(), EXPORT_CASES.end(), [&](const export_case& c) { return c.name == n; });
        // The list is built outside any test, where no assertion could report the mistake.
        // Stopping the program keeps a misspelt name from quietly dropping its case.
        if (found == EXPORT_CASES.end()) {
            std::fprintf(stderr, "no export case named %s\n", n.c_str());
            std::abort();
        }
        out.push_back(*found);
    }
    return out;
}

// librsvg (rsvg-convert), which GNOME's viewers and many tools draw SVG
// with, must draw the export's whole SVG, texts included, as its PNG.
class RsvgDrawing : public testing::Test {
protected:
    // Stays empty when SetUp skips the test, which is how TearDown knows that there is nothing to
    // remove.
    std::string dir;
    void SetUp() override
    {
        // The path may be empty, or may name a program that is no longer there; both skip the
        // test. GTEST_SKIP returns from SetUp at once, so no scratch directory is made.
        if (std::string(RSVG_CONVERT_PATH).empty() || !std::filesystem::exists(RSVG_CONVERT_PATH))
            GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
        dir = make_scratch_dir();
    }
    void TearDown() override
    {
        if (!dir.empty())
            remove_scratch_dir(dir);
    }

    // dir/svg_name as rsvg-convert draws it; an empty picture when it fails.
    rgb_image rsvg_picture(const std::string& svg_name)
    {
        // The names are relative and the result is read from dir, so the program has to run with
        // dir as its working directory. A failure is recorded without stopping here; the empty
        // picture then fails the caller's size assertions.
        const program_run r = run_program(RSVG_CONVERT_PATH, {"-o", "rsvg.png", svg_name}, dir);
        EXPECT_EQ(r.status, 0) << r.stderr_text;
        return read_png(dir + "/rsvg.png");
    }
};

// Compares the pixels up to the end of the shorter picture, so two pictures of different sizes, or
// two empty ones, can give 0. Callers must check the sizes first.
int differing_pixels(const rgb_image& a, const rgb_image& b)
{
    int n = 0;
    for (std::size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i)
        n += a.pixels[i] != b.pixels[i];
    return n;
}

class SvgDrawnByRsvg : public RsvgDrawing, public testing::WithParamInterface<export_case> {};

// The reference here is the export's own PNG, which ExportMatchesViewer holds to the viewer's
// screen for the same cases. An independent renderer thus confirms what draw_svg reads into the
// SVG.
TEST_P(SvgDrawnByRsvg, IsThePngPixelForPixel)
{
    const export_case& c = GetParam();
    const program_run r = run_export(c, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    const rgb_image png = read_png(dir + "/out.png");
    const rgb_image drawn = rsvg_picture("out.svg");
    // Without this, two pictures that both failed to load would have equal sizes and no differing
    // pixels, and the test would pass.
    ASSERT_GT(png.width, 0);
    ASSERT_EQ(drawn.width, png.width);
    ASSERT_EQ(drawn.height, png.height);
    EXPECT_EQ(differing_pixels(drawn, png), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SvgDrawnByRsvg,
                         testing::ValuesIn(cases_named({"xor_both_views", "monochrome",
                                                        "settings_file_colours_and_text", "zoomed_past_the_pane_edges",
                                                        "both_layers_at_scales_given_in_monochrome"})),
                         case_name);

// The comparison sees a text one pixel out of place: the menu line's first
// run of lit pixels moved one pixel to the right in the SVG.
TEST_F(RsvgDrawing, TextOnePixelOffIsCaught)
{
    const program_run r = run_export(EXPORT_CASES[0], dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    std::string svg = read_text_file(dir + "/out.svg");
    // Finds the first text path and, right after the M, the x of its first rectangle. This relies
    // on d being the first attribute of the path.
    const std::size_t at = svg.find("<path d=\"M");
    ASSERT_NE(at, std::string::npos);
    const std::size_t x_at = at + std::string("<path d=\"M").size();
    const std::size_t x_end = svg.find(' ', x_at);
    // Changing x alone moves the whole rectangle, since the rest of it is given in relative steps:
    // M12 5h3 becomes M13 5h3, so column 12 goes blank and column 15 is inked. The number may gain
    // a digit, as from 9 to 10, so the offsets found above no longer hold afterwards.
    svg.replace(x_at, x_end - x_at, std::to_string(std::stoi(svg.substr(x_at, x_end - x_at)) + 1));
    write_text_file(dir + "/moved.svg", svg);

    const rgb_image png = read_png(dir + "/out.png");
    const rgb_image drawn = rsvg_picture("moved.svg");
    ASSERT_EQ(drawn.width, png.width);
    ASSERT_EQ(drawn.height, png.height);
    // At character size 1 the run is one pixel high: its first pixel loses
    // the ink and the pixel past its end, blank in the PNG, gains it.
    EXPECT_EQ(differing_pixels(drawn, png), 2);
}

// The numbers of a weight file in file order, as the viewer reads them.
std::vector<float> file_numbers(const std::string& path)
{
    // Splits at white space and does not check the words: strtof turns one that is not a number
    // into 0, so the file must hold nothing but numbers.
    std::istringstream in(read_text_file(path));
    std::vector<float> out;
    for (std::string w; in >> w;)
        out.push_back(std::strtof(w.c_str(), nullptr));
    return out;
}

// Each box of the SVG carries a title; the box's place on the screen tells
// which weight it is, and the title must name that unit and connection and
// give the weight as the file has it and as the viewer scaled it.
TEST(ExportSvg, EveryBoxIsTitledWithItsWeight)
{
    struct title_case {
        std::string weights;
        int ninputs, nhidden, noutputs;
        std::vector<std::string> options;
        // Used below as a yes or no; the grid arithmetic there is written for tiles two boxes
        // across at scale 1.
        int hidden_tile_across;  // 0: rows of boxes
    };
    const std::vector<title_case> cases = {
        {XOR_WTS, 2, 2, 1, {}, 0},
        {TILES_WTS, 4, 6, 2, {"-H", "-t2x2", "-s1"}, 2},
    };
    for (const title_case& c : cases) {
        const std::string dir = make_scratch_dir();
        // A bare -o is an empty name, which leaves out the PNG; the SVG is all this test needs.
        std::vector<std::string> args = {"-o", "-g" + dir + "/out.svg"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        for (const std::string& a :
             {c.weights, std::to_string(c.ninputs), std::to_string(c.nhidden), std::to_string(c.noutputs)})
            args.push_back(a);
        const program_run r = run_program(EXPORT_PATH, args, dir, "", {}, "wtbox-export");
        ASSERT_EQ(r.status, 0) << r.stderr_text;

        // The weights as read and as scaled, layer by layer.
        const std::vector<float> numbers = file_numbers(c.weights);
        // Each row of the file holds one weight for every connection and then the bias, hence the
        // extra column.
        const int hidden_cols = c.ninputs + 1, out_cols = c.nhidden + 1;
        // Guards the iterator arithmetic below. For the 4-6-2 network at least 6 * 5 + 2 * 7 = 44
        // numbers are needed.
        ASSERT_GE(numbers.size(), std::size_t(c.nhidden * hidden_cols + c.noutputs * out_cols));
        weight_rows file[2] = {weight_rows(c.nhidden), weight_rows(c.noutputs)};
        for (int j = 0; j < c.nhidden; ++j)
            file[0][j].assign(numbers.begin() + j * hidden_cols, numbers.begin() + (j + 1) * hidden_cols);
        for (int k = 0; k < c.noutputs; ++k) {
            // The output rows follow all the hidden rows. In the 4-6-2 network the second output
            // row starts at number 30 + 7 = 37, counted from 0.
            const auto row = numbers.begin() + c.nhidden * hidden_cols + k * out_cols;
            file[1][k].assign(row, row + out_cols);
        }
        matrix scaled[2] = {nullptr, nullptr};
        // The viewer's own routines produce the scaled values, so the titles are checked against
        // what the viewer works with. The matrices are filled with the bias column included, while
        // normalize_matrix is given the number of connections without it.
        fill_matrix(scaled[0], file[0], c.nhidden, hidden_cols);
        fill_matrix(scaled[1], file[1], c.noutputs, out_cols);
        normalize_matrix(scaled[0], static_cast<int16_t>(c.nhidden), static_cast<int16_t>(c.ninputs));
        normalize_matrix(scaled[1], static_cast<int16_t>(c.noutputs), static_cast<int16_t>(c.nhidden));

        const std::string svg = read_text_file(dir + "/out.svg");
        int titled[2] = {0, 0};
        for (std::size_t at = svg.find("<g><title>"); at != std::string::npos; at = svg.find("<g><title>", at + 1)) {
            // The 10 is the length of the opening g and title tags, so start is the first
            // character of the title.
            const std::size_t start = at + 10;
            const std::string title = svg.substr(start, svg.find("</title>", start) - start);
            const std::size_t rect = svg.find("<rect", start);
            // Outlined boxes lie on half pixels and filled ones on whole pixels; cutting off the
            // fraction gives the top left pixel in both cases. The first 80 characters of the
            // rectangle must be enough to hold x and y.
            const int x = static_cast<int>(std::stod(attribute(svg.substr(rect, 80), "x")));
            const int y = static_cast<int>(std::stod(attribute(svg.substr(rect, 80), "y")));
            // 6-pixel cells at scale 1; the output half starts at row 239.
            const int layer = y >= 239 ? 1 : 0;
            const int px = x, py = y - (layer == 1 ? 239 : 0);
            // In rows of boxes the cell's row is the unit and its column the connection: x 7, y 13
            // in the hidden half is unit 2, connection 1.
            int unit = py / 6, link = px / 6;
            if (layer == 0 && c.hidden_tile_across != 0) {
                // 2 x 2 grids, 3 cells apart, 35 across the 639 columns.
                const int grid = py / 18 * 35 + px / 18;
                unit = grid;
                // Connections run along the grid's rows. At x 42, y 7 the grid is 2 and the
                // remainders are 6 and 7, so the box is in the second column of the second row:
                // connection 1 * 2 + 1 = 3.
                link = py % 18 / 6 * 2 + px % 18 / 6;
            }
            char name[16] = {}, from[16] = {};
            int t_unit = -1, t_link = -1;
            float t_file = 0, t_scaled = 0;
            // The widths of 15 leave room for the terminator in the 16-byte buffers. The bracketed
            // set accepts letters and spaces and stops at the digit, so from keeps its trailing
            // space, which the expected strings below include.
            const int got = std::sscanf(title.c_str(), "%15s unit %d, %15[a-z ]%d: %f in the file, %f scaled", name,
                                        &t_unit, from, &t_link, &t_file, &t_scaled);
            ASSERT_EQ(got, 6) << title;
            EXPECT_EQ(std::string(name), layer == 0 ? "hidden" : "output") << title;
            EXPECT_EQ(std::string(from), layer == 0 ? "input " : "hidden unit ") << title;
            EXPECT_EQ(t_unit, unit) << title << " at " << x << "," << y;
            EXPECT_EQ(t_link, link) << title << " at " << x << "," << y;
            // Must come before the lookups, since unit and link are computed from the drawing and
            // index the rows directly. The bound on link also leaves out the bias column.
            ASSERT_TRUE(unit >= 0 && link >= 0 && unit < (layer == 0 ? c.nhidden : c.noutputs) &&
                        link < (layer == 0 ? c.ninputs : c.nhidden))
                << title;
            // An exact comparison of floats: the title has to carry enough digits to read back as
            // the very same value. The next check asks the same of the scaled weight.
            EXPECT_EQ(t_file, file[layer][unit][link]) << title;
            EXPECT_EQ(t_scaled, scaled[layer][unit][link]) << title;
            ++titled[layer];
        }
        // Every weight that is not 0 is a box; the bias is never drawn.
        int boxes[2] = {0, 0};
        for (int layer = 0; layer < 2; ++layer)
            for (const std::vector<float>& row : file[layer])
                for (std::size_t l = 0; l + 1 < row.size(); ++l)
                    boxes[layer] += row[l] != 0;
        // The loop above checks the titles it finds; these counts show that no box lacks one and
        // that there are no extra ones.
        EXPECT_EQ(titled[0], boxes[0]) << c.weights;
        EXPECT_EQ(titled[1], boxes[1]) << c.weights;
        // free_matrix is given the same row counts that the matrices were filled with.
        free_matrix(scaled[0], c.nhidden);
        free_matrix(scaled[1], c.noutputs);
        remove_scratch_dir(dir);
    }
}

// The command line: usage, refused values, and the default file names.
TEST(ExportCommandLine, UsageAndRefusedValues)
{
    const std::string dir = make_scratch_dir();
    struct refused {
        std::vector<std::string> args;
        std::string first_line;
    };
    const std::vector<refused> cases = {
        {{}, "Usage:  wtbox-export {-c"},
        {{"-c", "x.wts", "2", "2"}, "Usage:  wtbox-export {-c"},
        {{"x.wts", "2", "two", "1"}, "Usage:  wtbox-export {-c"},
        {{"-s9000", XOR_WTS, "2", "2", "1"}, "wtbox-export: -s9000: the scale must be a whole number from 0 to 8191"},
        {{"-sbig", XOR_WTS, "2", "2", "1"}, "wtbox-export: -sbig: the scale must be a whole number from 0 to 8191"},
        {{"-u", "", XOR_WTS, "2", "2", "1"}, "wtbox-export: -u: needs a number or two, such as 2,4"},
        {{XOR_WTS, "2", "2", "1", "-s"}, "wtbox-export: -s: a value must follow\n"},
        {{"--style", "heat", XOR_WTS, "2", "2", "1"},
         "wtbox-export: --style=heat: the style is screen, map or hinton\n"},
        {{"nope.wts", "2", "2", "1"}, "wtbox-export: can't open file nope.wts"},
        {{"-o/no/such/dir/x.png", XOR_WTS, "2", "2", "1"}, "wtbox-export: can't write file /no/such/dir/x.png"},
        {{"-H", "-t3x3", TILES_WTS, "4", "6", "2"}, "wtbox-export: -t3x3: the hidden layer has 4 inputs, not 3 x 3\n"},
        {{"-t2x2", TILES_WTS, "4", "6", "2"}, "wtbox-export: -t2x2: the output layer has 6 inputs, not 2 x 2\n"},
        {{"-t8", XOR_WTS, "2", "2", "1"}, "wtbox-export: -t8: the grid must be given as WxH, such as 8x8\n"},
        {{"-t0x2", XOR_WTS, "2", "2", "1"}, "wtbox-export: -t0x2: the grid must be given as WxH, such as 8x8\n"},
        {{"-t2x1z", XOR_WTS, "2", "2", "1"}, "wtbox-export: -t2x1z: the grid must be given as WxH, such as 8x8\n"},
        {{"--style=heat", XOR_WTS, "2", "2", "1"}, "wtbox-export: --style=heat: the style is screen, map or hinton\n"},
        {{"--classes=", "--style=map", XOR_WTS, "2", "2", "1"},
         "wtbox-export: --classes=: needs the name of a prep.txt file\n"},
        {{"--classes=p.txt", TILES_WTS, "4", "6", "2"},
         "wtbox-export: --classes=p.txt: names units in the map and hinton styles only\n"},
        {{"--style=map", "--classes=no.txt", TILES_WTS, "4", "6", "2"}, "wtbox-export: can't open file no.txt\n"},
        {{"--style=map", "--classes=" + std::string(FIXTURES_DIR) + "/tiles-prep.txt", XOR_WTS, "2", "2", "1"},
         "wtbox-export: " + std::string(FIXTURES_DIR) + "/tiles-prep.txt: 2 classes for the network's 1 outputs\n"},
        {{"--style=map", "--classes=" + std::string(FIXTURES_DIR) + "/tiles-prep.txt", TILES_WTS, "4", "6", "3"},
         "wtbox-export: " + std::string(FIXTURES_DIR) + "/tiles-prep.txt: 2 classes for the network's 3 outputs\n"},
        {{"--style=map", "--classes=" + std::string(FIXTURES_DIR) + "/tiles-prep.txt", TILES_WTS, "5", "6", "2"},
         "wtbox-export: " + std::string(FIXTURES_DIR) +
             "/tiles-prep.txt: 4 input columns for the network's 5 inputs\n"},
        {{"--style=hinton", "-o/no/such/dir/x.png", XOR_WTS, "2", "2", "1"},
         "wtbox-export: can't write file /no/such/dir/x.png"},
        {{"--style=map", "nope.wts", "2", "2", "1"}, "wtbox-export: can't open file nope.wts"},
        {{"--style=map", XOR_WTS, "2", "16000", "1"}, "wtbox-export: the figure would be "},
        {{"--style=map", "--classes=one.txt", TILES_WTS, "4", "6", "2"},
         "wtbox-export: one.txt: 1 class names for the network's 2 outputs\n"},
        {{"--style=map", "--classes=three.txt", TILES_WTS, "4", "6", "2"},
         "wtbox-export: three.txt: more than 2 class names for the network's 2 outputs\n"},
        {{"--style=map", "--classes=gap.txt", TILES_WTS, "4", "6", "2"},
         "wtbox-export: gap.txt: class name 1 is an empty line\n"},
        {{"--style=map", "--classes=long.txt", TILES_WTS, "4", "6", "2"},
         "wtbox-export: long.txt: line 2 is longer than 4096 characters: not a list of class names\n"},
    };
    write_text_file(dir + "/one.txt", "a\n");
    write_text_file(dir + "/three.txt", "a\nb\nc");
    write_text_file(dir + "/gap.txt", "\nb\n");
    write_text_file(dir + "/long.txt", "# a comment\n" + std::string(5000, 'x'));
    for (const refused& c : cases) {
        const program_run r = run_program(EXPORT_PATH, c.args, dir, "", {}, "wtbox-export");
        EXPECT_EQ(r.status, 1) << c.first_line;
        EXPECT_EQ(r.stderr_text.substr(0, c.first_line.size()), c.first_line) << r.stderr_text;
    }
    remove_scratch_dir(dir);
}

// --help and --version answer on standard output with status 0 and draw
// nothing; other long options are passed over as before.
const std::string EXPORT_HELP =
    "Usage:  wtbox-export {-c -fini -opng -gsvg -H -O -sn -v -ua,b -ra,b -twxh --style=s --classes=f --limit=m} data "
    "inp hidden out\n"
    " data = data filename\n"
    " inp, hidden, out  = number of inputs, hidden, outputs\n"
    "   -c           =>  monochrome display\n"
    "   -fini        =>  read the settings from the file ini (default wtbox.ini)\n"
    "   -opng        =>  the PNG file (default: the data file's name with .png; an empty name: none)\n"
    "   -gsvg        =>  the SVG file (default: the PNG file's name with .svg; an empty name: none)\n"
    "   -H           =>  the view options after it are for the hidden layer only\n"
    "   -O           =>  the view options after it are for the output layer only\n"
    "   --style=s    =>  screen (the viewer's screen, the default), map (a weight map) or hinton (a Hinton "
    "diagram)\n"
    "   --classes=f  =>  map, hinton: name the units by netprep's prep.txt f, or the outputs by a list f\n"
    "   --limit=m    =>  map, hinton: the scale from -m to +m (per layer after -H or -O), not from the weights\n"
    "   -sn          =>  view option: scale n, from 0 to 8191\n"
    "   -v           =>  view option: each unit's boxes down a column\n"
    "   -ua,b        =>  view option: units a to b\n"
    "   -ra,b        =>  view option: connections a to b\n"
    "   -twxh        =>  view option: each unit's weights as a w x h grid of boxes, such as -t8x8\n"
    "   --help       =>  show this help and exit\n"
    "   --version    =>  show the version and exit\n";

TEST(ExportCommandLine, HelpAndVersion)
{
    const std::string dir = make_scratch_dir();
    struct info_case {
        std::vector<std::string> args;
        int status;
        std::string stdout_start;
    };
    const std::vector<info_case> cases = {
        {{"--help"},
         0,
         "Usage:  wtbox-export {-c -fini -opng -gsvg -H -O -sn -v -ua,b -ra,b -twxh --style=s --classes=f --limit=m} "
         "data "
         "inp hidden out\n"},
        {{"-s2", "--help", XOR_WTS, "2", "2", "1"}, 0, "Usage:  wtbox-export {-c"},
        {{"--version"}, 0, "wtbox-export (nettools) " NETTOOLS_VERSION "\n"},
        {{"--versions", "-ox.png", "-g", XOR_WTS, "2", "2", "1"}, 0, ""},
    };
    for (const info_case& c : cases) {
        const program_run r = run_program(EXPORT_PATH, c.args, dir, "", {}, "wtbox-export");
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.stderr_text, "") << c.args[0];
        EXPECT_EQ(r.stdout_text.substr(0, c.stdout_start.size()), c.stdout_start) << c.args[0];
        if (c.stdout_start.empty()) {
            EXPECT_EQ(r.stdout_text, "");
        }
        if (c.args[0] == "--help") {
            EXPECT_EQ(r.stdout_text, EXPORT_HELP);
        }
    }
    // Only the last case draws.
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        written.push_back(entry.path().filename().string());
    EXPECT_EQ(written, std::vector<std::string>{"x.png"});
    remove_scratch_dir(dir);
}

// A value is taken attached or as the next argument, options may follow
// the operands, and -- ends the options: each command line draws the same
// files as its attached form. A bare -o or -g still names no file.
TEST(ExportCommandLine, ValuesAttachedOrNext)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/view.ini", "CHARSIZE = 2\n");
    struct same_case {
        std::vector<std::string> attached, separate;
    };
    const std::string prep = std::string(FIXTURES_DIR) + "/tiles-prep.txt";
    const std::vector<same_case> cases = {
        {{"-s2", "-u1,3", "-r0,2", "-fview.ini", TILES_WTS, "4", "6", "2"},
         {"-s", "2", "-u", "1,3", "-r", "0,2", "-f", "view.ini", TILES_WTS, "4", "6", "2"}},
        {{"-H", "-t2x2", "-O", "-t3x2", TILES_WTS, "4", "6", "2"},
         {TILES_WTS, "4", "6", "2", "-H", "-t", "2x2", "-O", "-t", "3x2"}},
        {{"--style=hinton", "--classes=" + prep, "-H", "-t2x2", TILES_WTS, "4", "6", "2"},
         {"--style", "hinton", "--classes", prep, "-Ht", "2x2", "--", TILES_WTS, "4", "6", "2"}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const same_case& c = cases[i];
        const std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i);
        std::vector<std::string> first = {"-o" + a + ".png", "-g" + a + ".svg"};
        std::vector<std::string> second = {"-o" + b + ".png", "-g" + b + ".svg"};
        first.insert(first.end(), c.attached.begin(), c.attached.end());
        second.insert(second.end(), c.separate.begin(), c.separate.end());
        const program_run ra = run_program(EXPORT_PATH, first, dir, "", {}, "wtbox-export");
        const program_run rb = run_program(EXPORT_PATH, second, dir, "", {}, "wtbox-export");
        ASSERT_EQ(ra.status, 0) << ra.stderr_text;
        ASSERT_EQ(rb.status, 0) << rb.stderr_text;
        EXPECT_EQ(rb.stderr_text, ra.stderr_text);
        EXPECT_EQ(read_text_file(dir + "/" + b + ".png"), read_text_file(dir + "/" + a + ".png")) << i;
        EXPECT_EQ(read_text_file(dir + "/" + b + ".svg"), read_text_file(dir + "/" + a + ".svg")) << i;
    }
    // The settings file was read: without it the picture differs.
    const program_run d =
        run_program(EXPORT_PATH, {"-oc.png", "-g", "-s2", "-u1,3", "-r0,2", TILES_WTS, "4", "6", "2"}, dir, "", {}, "");
    ASSERT_EQ(d.status, 0) << d.stderr_text;
    EXPECT_FALSE(file_exists(dir + "/c.svg"));
    EXPECT_NE(read_text_file(dir + "/c.png"), read_text_file(dir + "/a0.png"));
    remove_scratch_dir(dir);
}

TEST(ExportCommandLine, DefaultNamesFollowTheDataFileAndThePng)
{
    const std::string dir = make_scratch_dir();
    // The default names are taken from the data file, so the weights are copied into the scratch
    // directory to have the pictures written there and not among the examples.
    write_text_file(dir + "/net.wts", read_text_file(XOR_WTS));
    program_run r = run_program(EXPORT_PATH, {"net.wts", "2", "2", "1"}, dir, "", {}, "wtbox-export");
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_TRUE(file_exists(dir + "/net.png"));
    EXPECT_TRUE(file_exists(dir + "/net.svg"));

    // With a PNG name given, the SVG must follow that name and no longer the data file's.
    r = run_program(EXPORT_PATH, {"-opic.png", "net.wts", "2", "2", "1"}, dir, "", {}, "wtbox-export");
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_TRUE(file_exists(dir + "/pic.svg"));

    // An empty name leaves that file out.
    r = run_program(EXPORT_PATH, {"-o", "-gonly.svg", "net.wts", "2", "2", "1"}, dir, "", {}, "wtbox-export");
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_TRUE(file_exists(dir + "/only.svg"));
    // Leaving out the PNG must not lead to a name made from the SVG's name or from the empty one.
    // net.png is not checked, as the first run has already made it.
    EXPECT_FALSE(file_exists(dir + "/only.png"));
    EXPECT_FALSE(file_exists(dir + "/.png"));
    remove_scratch_dir(dir);
}

}  // namespace

namespace {

const std::string TILES_PREP = std::string(FIXTURES_DIR) + "/tiles-prep.txt";

// A cell of a weight map or Hinton diagram as the SVG gives it: a rect
// with a title, "hidden unit 3 (name), input 5 (name): 0.25" or "..., bias:
// 0.1".
struct svg_cell {
    int x = 0, y = 0, width = 0, height = 0;
    uint32_t fill = 0;
    std::string layer;
    int unit = -1, link = -1;  // link: the bias is the layer's last column
    float weight = 0;
    std::string title;
};

std::vector<svg_cell> svg_cells(const std::string& svg, int ninputs, int nhidden)
{
    std::vector<svg_cell> out;
    for (std::size_t at = svg.find("<rect "); at != std::string::npos; at = svg.find("<rect ", at + 1)) {
        const std::string e = svg.substr(at, svg.find('>', at) - at + 1);
        if (e.ends_with("/>") || svg.compare(at + e.size(), 7, "<title>") != 0)
            continue;
        const std::size_t start = at + e.size() + 7;
        svg_cell c;
        c.title = svg.substr(start, svg.find("</title>", start) - start);
        c.x = std::stoi(attribute(e, "x"));
        c.y = std::stoi(attribute(e, "y"));
        c.width = std::stoi(attribute(e, "width"));
        c.height = std::stoi(attribute(e, "height"));
        c.fill = parse_colour(attribute(e, "fill"));
        c.layer = c.title.substr(0, c.title.find(' '));
        c.unit = std::stoi(c.title.substr(c.title.find(" unit ") + 6));
        const std::size_t link_at = c.title.find(", ") + 2;
        const std::size_t weight_at = c.title.rfind(": ") + 2;
        if (c.title.compare(link_at, 4, "bias") == 0)
            c.link = c.layer == "hidden" ? ninputs : nhidden;
        else
            c.link = std::stoi(c.title.substr(c.title.find_first_of("0123456789", link_at)));
        c.weight = std::strtof(c.title.c_str() + weight_at, nullptr);
        out.push_back(c);
    }
    return out;
}

// How far a colour is from white: the map's strength.
int strength(uint32_t c)
{
    return 765 - int(c >> 16 & 0xff) - int(c >> 8 & 0xff) - int(c & 0xff);
}

struct figure_case {
    std::string name;
    std::string weights;
    int ninputs, nhidden, noutputs;
    std::vector<std::string> options;
    int hidden_tile_across;  // 0: the hidden layer as a matrix
};

std::ostream& operator<<(std::ostream& os, const figure_case& c)
{
    return os << c.name;
}

// In place of a weight file: the digits example's weights after 400
// iterations of its training, made in the test's directory.
const std::string TRAINED_DIGITS = "(the digits trained)";

std::string train_digits(const std::string& dir)
{
    for (const char* f : {"digits-train.pat", "start.wts"})
        write_text_file(dir + "/" + f, read_text_file(std::string(EXAMPLES_DIR) + "/digits/" + f));
    write_text_file(dir + "/short.run",
                    "1\nres1.out err1.out digits-train.pat start.wts digits1.wts 1437 400 64 32 10 0.002 0.5\n");
    const program_run r = run_program(NETTRAIN_PATH, {"short.run"}, dir, "", {}, "nettrain");
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    return dir + "/digits1.wts";
}

const std::vector<figure_case> FIGURE_CASES = {
    {"map_of_xor", XOR_WTS, 2, 2, 1, {"--style=map"}, 0},
    {"map_of_trained_digit_tiles",
     TRAINED_DIGITS,
     64,
     32,
     10,
     {"--style=map", "--classes=" + std::string(EXAMPLES_DIR) + "/digits/classes.txt", "-H", "-t8x8"},
     8},
    {"hinton_of_trained_digits", TRAINED_DIGITS, 64, 32, 10, {"--style=hinton"}, 0},
    {"map_of_digit_tiles", DIGITS_WTS, 64, 32, 10, {"--style=map", "-H", "-t8x8"}, 8},
    {"hinton_of_tiles", TILES_WTS, 4, 6, 2, {"--style=hinton", "-H", "-t2x2"}, 2},
    {"hinton_matrices_named", TILES_WTS, 4, 6, 2, {"--style=hinton", "--classes=" + TILES_PREP}, 0},
};

class FigureExport : public testing::TestWithParam<figure_case> {
protected:
    std::string dir;
    void SetUp() override { dir = make_scratch_dir(); }
    void TearDown() override { remove_scratch_dir(dir); }
};

// Every weight of the file is one titled cell holding its value; a map's
// colours take their hue from the sign and their strength from the
// magnitude; a Hinton square is white or black by the sign, its area in
// proportion to the magnitude; cells are at least 8 pixels, tiles laid out
// as their inputs; and the PNG is the SVG's picture pixel for pixel.
TEST_P(FigureExport, CellsShowTheirWeights)
{
    const figure_case& c = GetParam();
    const std::string weights = c.weights == TRAINED_DIGITS ? train_digits(dir) : c.weights;
    std::vector<std::string> args = {"-o" + dir + "/f.png", "-g" + dir + "/f.svg"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    for (const std::string& a :
         {weights, std::to_string(c.ninputs), std::to_string(c.nhidden), std::to_string(c.noutputs)})
        args.push_back(a);
    const program_run r = run_program(EXPORT_PATH, args, dir, "", {}, "wtbox-export");
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "");
    const std::string svg = read_text_file(dir + "/f.svg");
    const rgb_image png = read_png(dir + "/f.png");
    const std::vector<svg_cell> cells = svg_cells(svg, c.ninputs, c.nhidden);
    const bool map = c.options[0] == "--style=map";

    // The file's weights, layer by layer, and each layer's largest
    // magnitude.
    const std::vector<float> numbers = file_numbers(weights);
    const int hidden_cols = c.ninputs + 1, out_cols = c.nhidden + 1;
    auto file_weight = [&](const svg_cell& cell) {
        return cell.layer == "hidden" ? numbers.at(cell.unit * hidden_cols + cell.link)
                                      : numbers.at(c.nhidden * hidden_cols + cell.unit * out_cols + cell.link);
    };
    std::map<std::string, float> largest;
    for (int i = 0; i < c.nhidden * hidden_cols + c.noutputs * out_cols; ++i) {
        const std::string layer = i < c.nhidden * hidden_cols ? "hidden" : "output";
        largest[layer] = std::max(largest[layer], std::fabs(numbers[i]));
    }

    ASSERT_EQ(cells.size(), std::size_t(c.nhidden * hidden_cols + c.noutputs * out_cols));
    std::map<std::pair<std::string, int>, std::set<int>> seen;
    std::map<std::string, std::vector<const svg_cell*>> by_layer;
    for (const svg_cell& cell : cells) {
        ASSERT_TRUE(cell.layer == "hidden" || cell.layer == "output") << cell.title;
        EXPECT_EQ(cell.weight, file_weight(cell)) << cell.title;
        EXPECT_TRUE((seen[{cell.layer, cell.unit}].insert(cell.link).second)) << cell.title;
        by_layer[cell.layer].push_back(&cell);
        // The PNG shows the cell's colour at its centre.
        if (cell.width > 0) {
            EXPECT_EQ(png.at(cell.x + cell.width / 2, cell.y + cell.height / 2), cell.fill) << cell.title;
        }
        if (map) {
            EXPECT_EQ(cell.width, cell.height) << cell.title;
            EXPECT_GE(cell.width, 8) << cell.title;
            // Red for positive, blue for negative; a weight under a
            // fiftieth of the layer's largest may round to white.
            const int red = cell.fill >> 16, blue = cell.fill & 0xff;
            const bool tinted = std::fabs(cell.weight) >= largest[cell.layer] / 50;
            if (cell.weight == 0) {
                EXPECT_EQ(cell.fill, 0xffffffu) << cell.title;
            } else {
                EXPECT_GE(cell.weight > 0 ? red : blue, cell.weight > 0 ? blue : red) << cell.title;
                if (tinted) {
                    EXPECT_GT(cell.weight > 0 ? red : blue, cell.weight > 0 ? blue : red) << cell.title;
                }
            }
        } else if (cell.weight != 0) {
            EXPECT_EQ(cell.fill, cell.weight > 0 ? 0xffffffu : 0x000000u) << cell.title;
        }
    }

    std::map<std::string, int> full_side;
    for (auto& [layer, list] : by_layer) {
        std::sort(list.begin(), list.end(),
                  [](const svg_cell* a, const svg_cell* b) { return std::fabs(a->weight) < std::fabs(b->weight); });
        full_side[layer] = list.back()->width;
        ASSERT_GT(list.size(), 1u);
        const svg_cell *last_negative = nullptr, *last_positive = nullptr;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const svg_cell& cell = *list[i];
            if (map) {
                // Of one sign, stronger for larger, never weaker.
                const svg_cell*& before = cell.weight < 0 ? last_negative : last_positive;
                if (before != nullptr && std::fabs(cell.weight) > std::fabs(before->weight)) {
                    EXPECT_GE(strength(cell.fill), strength(before->fill)) << cell.title;
                }
                before = &cell;
                continue;
            }
            // The area of the largest magnitude's square, in proportion.
            EXPECT_EQ(cell.width, cell.height) << cell.title;
            const double side = full_side[layer] * std::sqrt(std::fabs(cell.weight) / largest[layer]);
            EXPECT_NEAR(cell.width, side, 0.5) << cell.title;
        }
        if (map)
            EXPECT_GT(strength(list.back()->fill), strength(list.front()->fill) + 100) << layer;
        else
            EXPECT_GE(full_side[layer], 6) << layer;
    }

    // Tiles: input j of a unit at column j % across and row j / across of
    // the unit's grid, the grids at one cell size of at least 8.
    if (c.hidden_tile_across > 0) {
        std::map<int, std::map<int, const svg_cell*>> units;
        for (const svg_cell* cell : by_layer["hidden"])
            units[cell->unit][cell->link] = cell;
        for (auto& [unit, links] : units) {
            const svg_cell& first = *links.at(0);
            // A Hinton cell keeps a pixel of ground round its largest square.
            const int step = map ? first.width : full_side["hidden"] + 2;
            EXPECT_GE(step, 8);
            for (int j = 0; j < c.ninputs; ++j) {
                const svg_cell& cell = *links.at(j);
                const int cx = first.x + first.width / 2 + j % c.hidden_tile_across * step;
                const int cy = first.y + first.height / 2 + j / c.hidden_tile_across * step;
                EXPECT_NEAR(cell.x + cell.width / 2.0, cx, 1.0) << cell.title;
                EXPECT_NEAR(cell.y + cell.height / 2.0, cy, 1.0) << cell.title;
            }
        }
    }

    // With prep.txt: the classes and the input columns by name, in the
    // titles and as the labels.
    if (c.options.back().starts_with("--classes=")) {
        for (const svg_cell& cell : cells) {
            if (cell.layer == "output") {
                EXPECT_NE(cell.title.find(cell.unit == 0 ? " (setosa), " : " (versicolor &amp; co), "),
                          std::string::npos)
                    << cell.title;
            } else if (cell.link == 1) {
                EXPECT_NE(cell.title.find(", input 1 (sepal&lt;width&gt;): "), std::string::npos) << cell.title;
            }
        }
        for (const char* label : {"<title>setosa</title>", "<title>versicolor &amp; co</title>",
                                  "<title>petal width</title>", "<title>bias</title>"})
            EXPECT_NE(svg.find(label), std::string::npos) << label;
    }

    // The SVG drawn again is the PNG.
    const rgb_image drawn = draw_svg(svg);
    ASSERT_EQ(drawn.width, png.width);
    ASSERT_EQ(drawn.height, png.height);
    EXPECT_EQ(differing_pixels(drawn, png), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FigureExport, testing::ValuesIn(FIGURE_CASES),
                         [](const testing::TestParamInfo<figure_case>& info) { return info.param.name; });

// A list of class names, one a line (comments and carriage returns aside),
// names the output units in the labels and titles and leaves the inputs
// by number.
TEST_F(FigureExport, ClassNamesFromAList)
{
    write_text_file(dir + "/names.txt", "# the two classes\r\nfirst\r\nsecond & more\n");
    const program_run r = run_program(
        EXPORT_PATH, {"-of.png", "-gf.svg", "--style=map", "--classes", "names.txt", TILES_WTS, "4", "6", "2"}, dir, "",
        {}, "wtbox-export");
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    const std::string svg = read_text_file(dir + "/f.svg");
    const std::vector<svg_cell> cells = svg_cells(svg, 4, 6);
    ASSERT_EQ(cells.size(), std::size_t(6 * 5 + 2 * 7));
    for (const svg_cell& cell : cells) {
        if (cell.layer == "output") {
            EXPECT_NE(
                cell.title.find(cell.unit == 0 ? "output unit 0 (first), " : "output unit 1 (second &amp; more), "),
                std::string::npos)
                << cell.title;
        } else {
            EXPECT_EQ(cell.title.find('('), std::string::npos) << cell.title;
        }
    }
    for (const char* label : {"<title>first</title>", "<title>second &amp; more</title>"})
        EXPECT_NE(svg.find(label), std::string::npos) << label;
    EXPECT_EQ(svg.find("<title># the two classes</title>"), std::string::npos);
}

// --limit sets the ends of the scale in place of the weights: at the
// smallest magnitude every other weight takes an end colour or the full
// square, at twice the largest none does; after -H it is the hidden
// layer's alone.
TEST_F(FigureExport, LimitSetsTheScale)
{
    const std::vector<float> numbers = file_numbers(TILES_WTS);
    const int hidden_weights = 6 * 5;
    float smallest = 1e30f, largest = 0;
    for (int i = 0; i < hidden_weights; ++i)
        if (numbers[i] != 0) {
            smallest = std::min(smallest, std::fabs(numbers[i]));
            largest = std::max(largest, std::fabs(numbers[i]));
        }
    ASSERT_LT(smallest, largest);
    char low[32], high[32];
    std::snprintf(low, sizeof low, "%.9g", smallest);
    std::snprintf(high, sizeof high, "%.9g", 2 * largest);
    auto cells_of = [&](const std::vector<std::string>& options) {
        std::vector<std::string> args = {"-of.png", "-gf.svg"};
        args.insert(args.end(), options.begin(), options.end());
        for (const std::string& a : std::vector<std::string>{TILES_WTS, "4", "6", "2"})
            args.push_back(a);
        const program_run r = run_program(EXPORT_PATH, args, dir, "", {}, "wtbox-export");
        EXPECT_EQ(r.status, 0) << r.stderr_text;
        return svg_cells(read_text_file(dir + "/f.svg"), 4, 6);
    };
    // A map at the smallest magnitude: one colour for each sign.
    std::map<bool, std::set<uint32_t>> colours;
    for (const svg_cell& c : cells_of({"--style=map", "--limit", low}))
        if (c.layer == "hidden" && c.weight != 0)
            colours[c.weight > 0].insert(c.fill);
    EXPECT_EQ(colours[true].size(), 1u);
    EXPECT_EQ(colours[false].size(), 1u);
    // A Hinton diagram at twice the largest: the largest square's area half
    // that of the full square, which the output layer (no limit) keeps.
    const std::vector<svg_cell> plain = cells_of({"--style=hinton"});
    const std::vector<svg_cell> limited = cells_of({"--style=hinton", "-H", "--limit=" + std::string(high)});
    ASSERT_EQ(plain.size(), limited.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (plain[i].layer == "output") {
            EXPECT_EQ(limited[i].width, plain[i].width) << plain[i].title;
        } else if (std::fabs(plain[i].weight) == largest) {
            EXPECT_NEAR(limited[i].width, plain[i].width * std::sqrt(0.5), 0.5) << plain[i].title;
        }
    }
    for (const std::string bad : {"0", "-1", "1e99", "x", ""}) {
        const program_run r = run_program(EXPORT_PATH, {"--style=map", "--limit=" + bad, TILES_WTS, "4", "6", "2"}, dir,
                                          "", {}, "wtbox-export");
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_EQ(r.stderr_text, "wtbox-export: --limit=" + bad + ": the limit must be a number above 0\n");
    }
    const program_run r =
        run_program(EXPORT_PATH, {"--limit=1", TILES_WTS, "4", "6", "2"}, dir, "", {}, "wtbox-export");
    EXPECT_EQ(r.stderr_text, "wtbox-export: --limit: sets the scale of the map and hinton styles only\n");
}

// librsvg draws a figure's SVG as its PNG, texts turned upward included.
TEST_F(RsvgDrawing, DrawsTheFiguresAsTheirPngs)
{
    for (const figure_case& c : FIGURE_CASES) {
        if (c.name != "map_of_digit_tiles" && c.name != "hinton_matrices_named")
            continue;
        std::vector<std::string> args = {"-of.png", "-gf.svg"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        for (const std::string& a :
             {c.weights, std::to_string(c.ninputs), std::to_string(c.nhidden), std::to_string(c.noutputs)})
            args.push_back(a);
        const program_run r = run_program(EXPORT_PATH, args, dir, "", {}, "wtbox-export");
        ASSERT_EQ(r.status, 0) << r.stderr_text;
        const rgb_image png = read_png(dir + "/f.png");
        const rgb_image drawn = rsvg_picture("f.svg");
        ASSERT_GT(png.width, 0);
        ASSERT_EQ(drawn.width, png.width);
        ASSERT_EQ(drawn.height, png.height);
        EXPECT_EQ(differing_pixels(drawn, png), 0) << c.name;
    }
}

}  // namespace
