// The SDL2 window under a private X server: what it shows, the keys it
// delivers, its pacing and its PrintScreen key. Skipped where no X server can
// be started.
#include "graphics.h"
#include "keyboard.h"
#include "run_program.h"
#include "xvfb.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Assigned in main before the tests run and read by the fixtures and display_env. A negative
// display number means there is no server, and the tests that need one skip themselves.
xvfb_server server;

// Queues typed text the way SDL delivers it, as UTF-8 in one event that may hold several
// characters. The event's buffer is small and snprintf cuts what does not fit, so keep the text
// short. A failed ASSERT here leaves only this helper; the calling test goes on.
void push_text(const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// Queues a key press alone, with no text event and no release. Num Lock counts as on unless the
// caller passes other modifiers, which matters for the keypad keys.
void push_key(SDL_Scancode scancode, uint16_t mod = KMOD_NUM)
{
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
}

// Lets the refresh pacing (at most one frame per 16 ms) allow the next one.
void after_a_frame()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

// Compares each window pixel with the screen pixel it enlarges: at scale 3, window pixels 0 to 2
// in a row all show screen pixel 0. ASSERT stops at the first mismatch, so a wrong picture does
// not print hundreds of thousands of failures.
void expect_window_shows_screen()
{
    int s = graphics_window_scale();
    // With a scale of zero the loops below would run no times and the check would pass without
    // comparing anything.
    ASSERT_GT(s, 0);
    for (int y = 0; y < graphics_height() * s; ++y)
        for (int x = 0; x < graphics_width() * s; ++x)
            ASSERT_EQ(graphics_window_pixel(x, y), graphics_rgb(graphics_pixel(x / s, y / s)))
                << "window pixel " << x << "," << y;
}

// The fill starts inside the rectangle and stops at WHITE, so the border must be drawn in that
// colour first. The background colour changes last, after the pixels are drawn, so the window must
// follow the palette as well as the pixels.
void draw_scene()
{
    setcolor(WHITE);
    rectangle(10, 10, 60, 40);
    setfillstyle(CLOSE_DOT_FILL, LIGHTRED);
    floodfill(20, 20, WHITE);
    setcolor(YELLOW);
    moveto(70, 12);
    outtext("Window 1");
    setbkcolor(BLUE);
}

// Shared by the window tests, which set it in this process, and the whole-program tests, which
// hand it to the child.
std::map<std::string, std::string> display_env()
{
    char name[32];
    std::snprintf(name, sizeof name, ":%d", server.display);
    // The libraries SDL loads keep memory to the end: no leak check.
    return {{"DISPLAY", name}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"ASAN_OPTIONS", "detect_leaks=0"}};
}

// Gives each test a newly opened 320 x 200 window. After a skip in SetUp, googletest passes over
// the test body but still runs TearDown, so closegraph is then called without an initgraph.
struct window_test : ::testing::Test {
    void SetUp() override
    {
        if (server.display < 0)
            GTEST_SKIP() << "no X server could be started (is Xvfb installed?)";
        // Must come before initgraph, because SDL takes the display from the environment when it
        // opens its video. The final 1 overwrites values inherited from the caller's session.
        for (auto& [name, value] : display_env())
            setenv(name.c_str(), value.c_str(), 1);
        graphics_set_device(DEVICE_WINDOW);
        graphics_set_screen_size(320, 200);
        int driver = DETECT, mode = 0;
        initgraph(&driver, &mode, "");
        // Makes sure the window really was opened; on another device the tests would prove nothing
        // about it.
        ASSERT_EQ(graphics_active_device(), DEVICE_WINDOW);
    }
    void TearDown() override { closegraph(); }
};

TEST_F(window_test, scales_by_the_largest_whole_factor_that_fits_the_display)
{
    // 320 x 200 on a 1024 x 768 display: 3 fits (960 x 600), 4 does not.
    EXPECT_EQ(graphics_window_scale(), 3);
}

TEST_F(window_test, shows_the_screen_with_the_palette_when_waiting_for_a_key)
{
    draw_scene();
    after_a_frame();
    // Queued before getch, which would otherwise wait for a key that nobody presses.
    push_text("a");
    EXPECT_EQ(getch(), 'a');
    expect_window_shows_screen();
    EXPECT_EQ(graphics_window_pixel(0, 0), 0x0000AAu);  // pixel 0 in the background colour
}

TEST_F(window_test, a_poll_brings_the_window_up_to_date)
{
    draw_scene();
    after_a_frame();
    EXPECT_FALSE(kbhit());
    expect_window_shows_screen();
    setcolor(LIGHTGREEN);
    rectangle(100, 100, 200, 150);
    after_a_frame();
    EXPECT_FALSE(kbhit());
    // The rectangle's corner at 100,100 lands at window pixel 300,300 at scale 3.
    EXPECT_EQ(graphics_window_pixel(100 * 3, 100 * 3), 0x55FF55u);
    expect_window_shows_screen();
}

struct key_case {
    const char* name;
    void (*send)();
    // Codes in the order getch returns them; an extended key gives 0 and then its own code.
    std::vector<int> codes;
};

void PrintTo(const key_case& c, std::ostream* os)
{
    *os << c.name;
}

// The names become test names, so they must be unique and hold only letters, digits and
// underscores. The bytes C3 A9 are U+00E9 in UTF-8, hence one code 0xE9. E2 82 AC is U+20AC, above
// 0xFF, so only the "!" after it arrives.
const key_case KEY_CASES[] = {
    {"letter", [] { push_text("a"); }, {'a'}},
    {"capital", [] { push_text("Q"); }, {'Q'}},
    {"digit_and_space", [] { push_text("7 "); }, {'7', ' '}},
    {"latin1_letter", [] { push_text("\xc3\xa9"); }, {0xE9}},
    {"beyond_latin1_is_dropped", [] { push_text("\xe2\x82\xac!"); }, {'!'}},
    {"enter", [] { push_key(SDL_SCANCODE_RETURN); }, {13}},
    {"keypad_enter", [] { push_key(SDL_SCANCODE_KP_ENTER); }, {13}},
    {"backspace", [] { push_key(SDL_SCANCODE_BACKSPACE); }, {8}},
    {"tab", [] { push_key(SDL_SCANCODE_TAB); }, {9}},
    {"esc", [] { push_key(SDL_SCANCODE_ESCAPE); }, {27}},
    {"up", [] { push_key(SDL_SCANCODE_UP); }, {0, KEY_UP}},
    {"down", [] { push_key(SDL_SCANCODE_DOWN); }, {0, KEY_DOWN}},
    {"left", [] { push_key(SDL_SCANCODE_LEFT); }, {0, KEY_LEFT}},
    {"right", [] { push_key(SDL_SCANCODE_RIGHT); }, {0, KEY_RIGHT}},
    {"home", [] { push_key(SDL_SCANCODE_HOME); }, {0, KEY_HOME}},
    {"end", [] { push_key(SDL_SCANCODE_END); }, {0, KEY_END}},
    {"page_up", [] { push_key(SDL_SCANCODE_PAGEUP); }, {0, KEY_PGUP}},
    {"page_down", [] { push_key(SDL_SCANCODE_PAGEDOWN); }, {0, KEY_PGDN}},
    {"insert", [] { push_key(SDL_SCANCODE_INSERT); }, {0, KEY_INS}},
    {"delete", [] { push_key(SDL_SCANCODE_DELETE); }, {0, KEY_DEL}},
    {"f1", [] { push_key(SDL_SCANCODE_F1); }, {0, KEY_F1}},
    {"f5", [] { push_key(SDL_SCANCODE_F5); }, {0, 63}},
    {"f10", [] { push_key(SDL_SCANCODE_F10); }, {0, KEY_F10}},
    {"f11", [] { push_key(SDL_SCANCODE_F11); }, {0, KEY_F11}},
    {"f12", [] { push_key(SDL_SCANCODE_F12); }, {0, KEY_F12}},
    {"keypad_8_without_num_lock", [] { push_key(SDL_SCANCODE_KP_8, KMOD_NONE); }, {0, KEY_UP}},
    {"ctrl_c", [] { push_key(SDL_SCANCODE_C, KMOD_LCTRL); }, {3}},
    {"a_plain_letter_key_waits_for_its_text",
     [] {
         // Both events belong to one key stroke, and exactly one code must come out of the pair.
         push_key(SDL_SCANCODE_C);
         push_text("c");
     },
     {'c'}},
};

struct window_key_test : window_test, ::testing::WithParamInterface<key_case> {};

TEST_P(window_key_test, delivers_the_pc_key_codes)
{
    const key_case& c = GetParam();
    EXPECT_FALSE(kbhit());
    c.send();
    push_text("~");  // marks the end of the key's codes
    std::vector<int> got;
    // The limit ends the loop if codes keep coming without the marker. For the up key, getch gives
    // 0, KEY_UP and then the marker, which leaves two codes in got.
    while (got.size() < 8) {
        int code = getch();
        if (code == '~')
            break;
        got.push_back(code);
    }
    EXPECT_EQ(got, c.codes);
    EXPECT_FALSE(kbhit());
}

INSTANTIATE_TEST_SUITE_P(keys, window_key_test, ::testing::ValuesIn(KEY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(window_test, a_thousand_polls_take_a_visible_fraction_of_a_second)
{
    // One poll before the clock starts, so work left over from opening the window is not timed.
    kbhit();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i)
        ASSERT_FALSE(kbhit());
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("1000 polls of the window: %.3f s\n", seconds);
    RecordProperty("seconds_per_1000_polls", std::to_string(seconds));
    // A cursor blinking every 1000 polls must not blink faster than a person
    // can follow; the upper end only guards against a stall.
    EXPECT_GE(seconds, 0.25);
    // The two bounds allow an average of 0.25 to 3 ms a poll.
    EXPECT_LE(seconds, 3.0);
    // A waiting key is reported at once.
    push_text("k");
    EXPECT_TRUE(kbhit());
    EXPECT_EQ(getch(), 'k');
}

// The screen as each PrintScreen found it.
std::vector<std::vector<uint8_t>> print_screens;

void keep_screen()
{
    // Copies the pixels, one byte each, so that later drawing cannot change a kept screen.
    print_screens.emplace_back(graphics_pixels(), graphics_pixels() + graphics_width() * graphics_height());
}

TEST_F(window_test, print_screen_calls_the_programs_own_screenshot_with_the_screen_as_it_is)
{
    // The list is global and would still hold the screens of an earlier round when the tests are
    // repeated.
    print_screens.clear();
    push_key(SDL_SCANCODE_PRINTSCREEN);
    EXPECT_FALSE(kbhit());  // without a screenshot of the program's nothing happens
    graphics_set_print_screen(keep_screen);
    draw_scene();
    const std::vector<uint8_t> before(graphics_pixels(), graphics_pixels() + 320 * 200);
    push_key(SDL_SCANCODE_PRINTSCREEN);
    // The poll handles the queued key, so the first screen is kept here, before the white
    // rectangle is drawn.
    EXPECT_FALSE(kbhit());  // no key code for PrintScreen
    setcolor(WHITE);
    rectangle(0, 0, 5, 5);
    push_key(SDL_SCANCODE_PRINTSCREEN);
    push_text("k");
    // On its way to the "k", getch meets the PrintScreen queued before it and keeps the second
    // screen.
    EXPECT_EQ(getch(), 'k');
    // Unhooked before the ASSERT below, which may leave the test early and would let keep_screen
    // stay set for later tests.
    graphics_set_print_screen(nullptr);
    ASSERT_EQ(print_screens.size(), 2u);
    EXPECT_EQ(print_screens[0], before);
    EXPECT_EQ(print_screens[1][0], WHITE);
    EXPECT_EQ(print_screens[1][0] != before[0], true);
}

// --- whole programs with a window --------------------------------------------------

struct window_program_case {
    const char* name;
    std::vector<std::string> args;
    // Handed to run_program as the program's input; "ab" comes back as key=97 and key=98.
    std::string keys;
    std::string stdout_text;
};

void PrintTo(const window_program_case& c, std::ostream* os)
{
    *os << c.name;
}

// The expected output must match to the byte. The max of 159,99 is the last column and row of a
// 160 x 100 screen.
const window_program_case WINDOW_PROGRAM_CASES[] = {
    {"auto_opens_the_window_where_there_is_a_display",
     {"auto", "keys", "1"},
     "",
     "result=0 device=window max=159,99\nkey=119\n"},
    {"redirected_keys_win_over_window_keys",
     {"auto", "keys", "2"},
     "ab",
     "result=0 device=window max=159,99\nkey=97\nkey=98\n"},
    {"closing_the_window_ends_the_key_input", {"window", "close"}, "", "result=0 device=window max=159,99\nended\n"},
    {"print_screen_works_while_keys_come_from_a_pipe",
     {"auto", "print-screen"},
     "p",
     "result=0 device=window max=159,99\nprint screen\nkey=112\n"},
    {"closing_the_window_quits_while_keys_come_from_a_pipe",
     {"auto", "close"},
     "x",
     "result=0 device=window max=159,99\nended\n"},
};

struct window_program_test : ::testing::TestWithParam<window_program_case> {};

TEST_P(window_program_test, runs_as_a_user_would_see_it)
{
    if (server.display < 0)
        GTEST_SKIP() << "no X server could be started (is Xvfb installed?)";
    const window_program_case& c = GetParam();
    std::string dir = make_scratch_dir();
    program_run run = run_program(GRAPHICS_PROBE_PATH, c.args, dir, c.keys, display_env());
    remove_scratch_dir(dir);
    EXPECT_EQ(run.status, 0) << run.stderr_text;
    EXPECT_EQ(run.stdout_text, c.stdout_text);
    // Even a warning on standard error fails the case.
    EXPECT_EQ(run.stderr_text, "");
}

INSTANTIATE_TEST_SUITE_P(cases, window_program_test, ::testing::ValuesIn(WINDOW_PROGRAM_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// One X server serves every test that this run of the program runs.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display, so it returns before a server is started.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Keys must come from the window, not from whatever standard input the
    // test runner gave us.
    int null_fd = open("/dev/null", O_RDONLY);
    // From here on, a read of standard input meets end of file at once.
    dup2(null_fd, STDIN_FILENO);
    close(null_fd);
    // Must precede RUN_ALL_TESTS, since the fixtures look at server.display to decide whether to
    // skip.
    server = start_xvfb();
    // Kept in a variable so the server can be stopped before the result becomes the exit status.
    int result = RUN_ALL_TESTS();
    stop_xvfb(server);
    return result;
}
