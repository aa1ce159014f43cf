// Which device initgraph opens, and what it does when it can open none: run
// in fresh processes, with no X display to be found.
#include "run_program.h"
#include "window_sdl.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// No display of any kind, as on a machine without a desktop.
const std::map<std::string, std::string> NO_DISPLAY = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}};
// An X display is named but cannot be reached. SDL then starts, and the
// libraries it loads (D-Bus, X11) keep memory to the end of the program,
// which a leak check would report as ours.
const std::map<std::string, std::string> DEAD_DISPLAY = {
    {"DISPLAY", ":4093"}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"ASAN_OPTIONS", "detect_leaks=0"}};

struct device_case {
    const char* name;
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string keys;  // redirected standard input; empty: /dev/null
    int status;
    std::string stdout_text;
    std::string stderr_start;  // "" when nothing may be written
};

void PrintTo(const device_case& c, std::ostream* os)
{
    *os << c.name;
}

const device_case DEVICE_CASES[] = {
    {"auto_without_display_or_keys_stops_with_one_line", NO_DISPLAY, {"auto"}, "", 1, "", "graphics_probe: "},
    {"auto_with_an_unreachable_display_and_no_keys_stops_with_one_line",
     DEAD_DISPLAY,
     {"auto"},
     "",
     1,
     "",
     "graphics_probe: "},
    {"window_without_display_stops_with_one_line",
     NO_DISPLAY,
     {"window"},
     "",
     1,
     "",
     "graphics_probe: can't open a graphics window"},
    {"window_without_display_stops_even_with_keys",
     NO_DISPLAY,
     {"window", "keys", "1"},
     "x",
     1,
     "",
     "graphics_probe: can't open a graphics window"},
    {"auto_with_redirected_keys_runs_on_the_memory_screen",
     NO_DISPLAY,
     {"auto", "keys", "2"},
     "q\r",
     0,
     "result=0 device=memory max=159,99\nkey=113\nkey=13\n",
     ""},
    {"auto_with_an_unreachable_display_and_keys_runs_on_the_memory_screen",
     DEAD_DISPLAY,
     {"auto", "keys", "1"},
     "z",
     0,
     "result=0 device=memory max=159,99\nkey=122\n",
     ""},
    {"memory_needs_neither", NO_DISPLAY, {"memory"}, "", 0, "result=0 device=memory max=159,99\n", ""},
    {"end_of_redirected_keys_ends_the_program",
     NO_DISPLAY,
     {"auto", "keys", "3"},
     "a",
     0,
     "result=0 device=memory max=159,99\nkey=97\nended\n",
     ""},
};

struct device_test : ::testing::TestWithParam<device_case> {};

TEST_P(device_test, opens_the_right_device_or_stops_cleanly)
{
    const device_case& c = GetParam();
    std::string dir = make_scratch_dir();
    program_run run = run_program(GRAPHICS_PROBE_PATH, c.args, dir, c.keys, c.env);
    remove_scratch_dir(dir);
    EXPECT_EQ(run.status, c.status) << run.stderr_text;
    EXPECT_EQ(run.stdout_text, c.stdout_text);
    if (c.stderr_start.empty()) {
        EXPECT_EQ(run.stderr_text, "");
    } else {
        EXPECT_EQ(run.stderr_text.rfind(c.stderr_start, 0), 0u) << run.stderr_text;
        ASSERT_FALSE(run.stderr_text.empty());
        EXPECT_EQ(run.stderr_text.find('\n'), run.stderr_text.size() - 1) << "not one line: " << run.stderr_text;
    }
}

INSTANTIATE_TEST_SUITE_P(cases, device_test, ::testing::ValuesIn(DEVICE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// Which display could not be opened and why, in SDL's words; without any
// display named, the question whether DISPLAY is set.
struct display_message_case {
    const char* name;
    std::map<std::string, std::string> env;
    std::string start;  // the line up to SDL's reason; "" when it has none
    std::string whole;  // the whole line when it has no reason
};

void PrintTo(const display_message_case& c, std::ostream* os)
{
    *os << c.name;
}

const display_message_case DISPLAY_MESSAGE_CASES[] = {
    {"no_display_asks_whether_display_is_set", NO_DISPLAY, "",
     "graphics_probe: no graphics display (is DISPLAY set?) and no key input redirected\n"},
    {"an_x_display_that_is_not_there", DEAD_DISPLAY, "graphics_probe: can't open X display :4093 (", ""},
    {"a_wayland_display_that_is_not_there",
     {{"DISPLAY", ""},
      {"WAYLAND_DISPLAY", "/nonexistent/wayland-4093"},
      {"SDL_VIDEODRIVER", ""},
      {"ASAN_OPTIONS", "detect_leaks=0"}},
     "graphics_probe: can't open Wayland display /nonexistent/wayland-4093 (",
     ""},
};

struct display_message_test : ::testing::TestWithParam<display_message_case> {};

TEST_P(display_message_test, names_the_display_and_the_reason)
{
    if (!window_supported())
        GTEST_SKIP() << "built without the window";
    const display_message_case& c = GetParam();
    std::string dir = make_scratch_dir();
    program_run run = run_program(GRAPHICS_PROBE_PATH, {"auto"}, dir, "", c.env);
    remove_scratch_dir(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.stdout_text, "");
    if (c.start.empty()) {
        EXPECT_EQ(run.stderr_text, c.whole);
        return;
    }
    const std::string end = ") and no key input redirected\n";
    ASSERT_EQ(run.stderr_text.rfind(c.start, 0), 0u) << run.stderr_text;
    ASSERT_GE(run.stderr_text.size(), c.start.size() + end.size());
    EXPECT_TRUE(run.stderr_text.ends_with(end)) << run.stderr_text;
    const std::string reason =
        run.stderr_text.substr(c.start.size(), run.stderr_text.size() - c.start.size() - end.size());
    EXPECT_FALSE(reason.empty()) << run.stderr_text;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << "one line: " << run.stderr_text;
}

INSTANTIATE_TEST_SUITE_P(cases, display_message_test, ::testing::ValuesIn(DISPLAY_MESSAGE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(device_message, names_the_missing_display_and_the_missing_keys)
{
    std::string dir = make_scratch_dir();
    program_run run = run_program(GRAPHICS_PROBE_PATH, {"auto"}, dir, "", NO_DISPLAY);
    remove_scratch_dir(dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.stderr_text.find("no key input redirected"), std::string::npos) << run.stderr_text;
}

}  // namespace
