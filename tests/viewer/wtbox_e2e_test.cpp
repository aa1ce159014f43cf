// The built wtbox as a user runs it: its messages and exit status, and one
// run in a real X server whose screen is compared with the in-memory one.
#include "viewer_screen.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "run_program.h"
#include "window_sdl.h"

// POSIX leaves this declaration to the program. It stands outside the unnamed namespace, where it
// would name a separate variable instead of the C library's.
extern char** environ;

namespace {

// Compared whole with what the program writes to standard error, so each space and line end
// counts.
const std::string usage = "Usage:  wtbox {-c} data inp hidden out\n"
                          " data = data filename,  -c  monochrome display\n"
                          " inp, hidden, out  = number of inputs, hidden, outputs\n";
// Expected on standard output with status 0, whereas the short usage goes to standard error with
// status 1.
const std::string help = "Usage:  wtbox {-c -fini -w -twxh} data inp hidden out\n"
                         " data = data filename\n"
                         " inp, hidden, out  = number of inputs, hidden, outputs\n"
                         "   -c         =>  monochrome display\n"
                         "   -fini      =>  read the settings from the file ini (default wtbox.ini)\n"
                         "   -w         =>  watch the data file: show its weights anew whenever it changes\n"
                         "   -twxh      =>  the hidden layer as tiles: each unit's weights as a w x h grid, such as "
                         "-t8x8\n"
                         "   --help     =>  show this help and exit\n"
                         "   --version  =>  show the version and exit\n";
const std::string no_memory = "Sorry! Not enough memory for nodes\n";

// One run of the program. stdout_text comes last and has a default, so cases that print nothing
// there can leave it out.
struct wtbox_case {
    const char* what;
    std::vector<std::string> args;
    std::string keys;
    int status;
    std::string stderr_text;
    std::string stdout_text = "";
};

TEST(WtboxProgram, MessagesAndExitStatus)
{
    // The zero-output case names a file that does not exist and still expects the memory message,
    // so the sizes are checked before the file is opened. 16383 hidden units give the output
    // matrix 16384 columns with the bias. The Page Down keys hold a zero byte, so their string is
    // built with its length of 6; the zzz after it stays unread.
    const std::vector<wtbox_case> cases = {
        {"no arguments", {}, "", 1, usage},
        {"options only", {"-c", "-fx.ini"}, "", 1, usage},
        {"three positional", {"w.wts", "2", "2"}, "", 1, usage},
        {"count not a number", {"w.wts", "2", "many", "1"}, "", 1, usage},
        {"missing data file", {"nosuch.wts", "2", "2", "1"}, "", 1, "wtbox: can't open file nosuch.wts\n"},
        {"no hidden units", {"w.wts", "2", "0", "1"}, "", 1, no_memory},
        {"no output units", {"nosuch.wts", "2", "2", "0"}, "", 1, no_memory},
        {"bias column past the limit", {"w.wts", "2", "16383", "1"}, "", 1, no_memory},
        {"keys end with Quit", {"w.wts", "2", "2", "1"}, "vovuz1 1\rq", 0, ""},
        {"end of keys acts as Quit, also inside a prompt", {"w.wts", "2", "2", "1"}, "vou1", 0, ""},
        {"Page Down quits", {"w.wts", "2", "2", "1"}, std::string("v\0\x51zzz", 6), 0, ""},
        {"tiles and watch accepted", {"-w", "-t2x1", "w.wts", "2", "2", "1"}, "vq", 0, ""},
        {"tiles not the size of the inputs",
         {"-t3x3", "w.wts", "2", "2", "1"},
         "q",
         1,
         "wtbox: -t3x3: the hidden layer has 2 inputs, not 3 x 3\n"},
        {"tiles not given as WxH",
         {"-t2", "w.wts", "2", "2", "1"},
         "q",
         1,
         "wtbox: -t2: the grid must be given as WxH, such as 8x8\n"},
        {"help", {"--help"}, "", 0, "", help},
        {"help after an option, before the arguments", {"-c", "--help", "w.wts", "2", "2", "1"}, "", 0, "", help},
        {"version", {"--version"}, "", 0, "", "wtbox (nettools) " NETTOOLS_VERSION "\n"},
        {"help after the arguments is not an option", {"w.wts", "2", "2", "1", "--help"}, "q", 0, ""},
        {"other long options are passed over", {"--helpme", "--v", "w.wts", "2", "2", "1"}, "q", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string dir = make_scratch_dir();
        // Nine numbers are just what a 2-2-1 net takes: 2 x 3 hidden weights and 1 x 3 output
        // weights.
        write_text_file(dir + "/w.wts", "0.3 -0.2 0.1 -0.4 0.25 0.05 0.2 -0.3 0.15\n");
        // No display: the keys are redirected, so the in-memory screen is used.
        const program_run r = run_program(WTBOX_PATH, c.args, dir, c.keys, {{"DISPLAY", ""}}, "wtbox");
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.stderr_text;
        EXPECT_EQ(r.stderr_text, c.stderr_text) << c.what;
        EXPECT_EQ(r.stdout_text, c.stdout_text) << c.what;
        remove_scratch_dir(dir);
    }
}

TEST(WtboxProgram, ADisplayThatIsNotThereIsNamedWithTheReason)
{
    if (!window_supported())
        GTEST_SKIP() << "built without the window";
    const std::string dir = make_scratch_dir();
    // The weights are whole and fit the sizes, so the display is what makes the run fail.
    write_text_file(dir + "/w.wts", "0.3 -0.2 0.1 -0.4 0.25 0.05 0.2 -0.3 0.15\n");
    // SDL's libraries keep memory to the end of the program: no leak check.
    const program_run r = run_program(
        WTBOX_PATH, {"w.wts", "2", "2", "1"}, dir, "",
        {{"DISPLAY", ":4093"}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}, {"ASAN_OPTIONS", "detect_leaks=0"}},
        "wtbox");
    remove_scratch_dir(dir);
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 tests only the beginning. The reason inside the parentheses is not
    // compared, since its wording is not fixed here; the next check covers the end of the message.
    EXPECT_EQ(r.stderr_text.rfind("wtbox: can't open X display :4093 (", 0), 0u) << r.stderr_text;
    EXPECT_TRUE(r.stderr_text.ends_with(") and no key input redirected\n")) << r.stderr_text;
}

// --- a real X server -------------------------------------------------------

struct xwd_image {
    int width = 0;
    int height = 0;
    // Row by row without padding: pixel (x, y) is at y * width + x.
    std::vector<uint32_t> rgb;  // 0xRRGGBB
};

// Reads four bytes, highest first, whatever the byte order of the machine: 00 00 03 20 gives 800.
// The casts come before the shifts, because a byte of 128 or more shifted by 24 would not fit an
// int.
uint32_t big_endian(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Counts the zero bits below the mask's lowest set bit: 0x00ff0000 gives 16. A mask of 0 gives 0;
// without that test the loop would not end.
int mask_shift(uint32_t mask)
{
    int s = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}

// Reads the frame buffer that Xvfb keeps in an XWD file (-fbdir), 24/32 bpp.
bool read_xwd(const std::string& path, xwd_image& out)
{
    const std::string data = read_text_file(path);
    // 100 bytes hold 25 header fields of four bytes. The highest one read below is field 19, which
    // ends at byte 80.
    if (data.size() < 100)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(data.data());
    auto field = [b](int i) { return big_endian(b + 4 * i); };
    // Fields are numbered in the order of the XWD header, so field 11, the bits per pixel, starts
    // at byte 44.
    const uint32_t header = field(0), bpp = field(11), line = field(12), ncolors = field(19);
    const uint32_t width = field(4), height = field(5), byte_order = field(7);
    const uint32_t masks[3] = {field(14), field(15), field(16)};
    if (bpp != 32 && bpp != 24)
        return false;
    // The pixels follow the header, whose size the file itself gives, and a colour table of 12
    // bytes an entry. A header of 104 bytes with 256 colours puts them at 104 + 3072 = 3176.
    const std::size_t start = header + ncolors * 12;
    // A file still shorter than its header promises counts as unreadable, and the callers simply
    // try again. Rows are line bytes apart, which can be more than the pixels of a row take.
    if (data.size() < start + std::size_t(line) * height)
        return false;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.rgb.assign(std::size_t(width) * height, 0);
    const int bytes = static_cast<int>(bpp / 8);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = b + start + std::size_t(y) * line + std::size_t(x) * bytes;
            uint32_t v = 0;
            // Byte order 0 means lowest byte first: 33 22 11 00 gives 0x00112233. Otherwise the
            // first byte goes to the top.
            for (int k = 0; k < bytes; ++k)
                v |= uint32_t(p[k]) << (byte_order == 0 ? 8 * k : 8 * (bytes - 1 - k));
            uint32_t rgb = 0;
            // Takes red, green and blue in turn, each pushing the earlier ones up by eight bits.
            // With the masks 0xff0000, 0xff00 and 0xff, the value 0x112233 comes out unchanged.
            for (int c = 0; c < 3; ++c)
                rgb = (rgb << 8) | (((v & masks[c]) >> mask_shift(masks[c])) & 0xff);
            out.rgb[std::size_t(y) * width + x] = rgb;
        }
    return true;
}

// Starts a program without waiting for it and returns its process id, or -1 if it could not be
// started. args[0] must be a path, since posix_spawn does not search PATH. A negative stdin_fd
// leaves the child the test's own standard input. Whoever gets the id must collect the child with
// wait_status or waitpid.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int stdin_fd,
            const std::string& dir)
{
    std::vector<char*> argv, envp;
    // posix_spawn wants pointers to writable characters, so they are taken from copies. The copies
    // are complete before the first pointer is taken and live until the call is over.
    std::vector<std::string> a = args, e = env;
    for (auto& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : e)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Standard error goes to a file named after the program, such as .stderr-wtbox, which the
    // tests read for their messages and checks.
    posix_spawn_file_actions_addopen(&actions, 2,
                                     (dir + "/.stderr-" + std::filesystem::path(args[0]).filename().string()).c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Lets the child find names such as w.wts in the test's directory without moving the test
    // process itself.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, and pid has no dependable
    // value after a failure.
    if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int wait_status(pid_t pid)
{
    int ws = 0;
    // waitpid gives -1 when a signal interrupts it, so it is called again. The loop ends only on
    // success: pid must be a child that has not been collected yet.
    while (waitpid(pid, &ws, 0) < 0) {
    }
    // A child ended by a signal gives 128 plus its number, such as 143 for SIGTERM (15), so a
    // crash cannot pass for status 0.
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

std::vector<std::string> environment_with(const std::string& display)
{
    std::vector<std::string> env;
    // The old entries are left out, not just followed by new ones, because a lookup may find the
    // first of two. The lengths 8 and 13 include the equals sign, so longer names with the same
    // beginning are kept.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env.emplace_back(*e);
    env.push_back("DISPLAY=" + display);
    // SDL's X11 start-up leaks inside the libraries it loads (D-Bus and
    // others), which a sanitizer build's leak checker reports at exit. The
    // viewer's own memory is leak-checked by the runs without a window.
    env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
    return env;
}

struct x_server {
    // Stays or becomes -1 while there is no server process to stop.
    pid_t pid = -1;
    std::string display;
    std::string fbdir;
};

// Starts Xvfb on the first free display number from 90; false if it cannot.
bool start_x_server(x_server& x, const std::string& dir)
{
    const std::string xvfb = "/usr/bin/Xvfb";
    // Without an executable at this path the window tests are skipped, not failed.
    if (access(xvfb.c_str(), X_OK) != 0)
        return false;
    x.fbdir = dir + "/fb";
    std::filesystem::create_directory(x.fbdir);
    for (int n = 90; n < 130; ++n) {
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        // Either file marks the number as taken, even if it was left behind by a server that has
        // ended.
        if (file_exists(lock) || file_exists(socket))
            continue;
        x.display = std::to_string(n);
        x.display.insert(0, 1, ':');
        // The 800 x 600 screen leaves room around the viewer's 640 x 480 picture, and depth 24
        // gives pixels that read_xwd can take.
        x.pid = spawn({xvfb, x.display, "-screen", "0", "800x600x24", "-fbdir", x.fbdir, "-nolisten", "tcp", "-br"},
                      environment_with(""), -1, dir);
        if (x.pid < 0)
            return false;
        // Up to 100 looks, 50 ms apart, give the server about five seconds. Both files must exist:
        // the socket for the viewer to connect to, the frame buffer for the test to read.
        for (int i = 0; i < 100; ++i) {
            if (file_exists(socket) && file_exists(x.fbdir + "/Xvfb_screen0"))
                return true;
            int ws = 0;
            // Collects the server if it has already ended, without waiting if it still runs. The
            // -1 then keeps the code after this loop from signalling a process id that is no
            // longer ours.
            if (waitpid(x.pid, &ws, WNOHANG) == x.pid) {
                x.pid = -1;
                break;  // lost the race for this number; try the next
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Reached with a live process only when the time ran out. Such a server is stopped and the
        // search given up, since another number would hardly be quicker.
        if (x.pid > 0) {
            kill(x.pid, SIGTERM);
            wait_status(x.pid);
            return false;
        }
    }
    return false;
}

// The XOR example's trained weights drawn on the in-memory screen, in
// colours, row by row.
class XorPicture : public ViewerScreen {
protected:
    // Test declares TestBody pure virtual. An empty body lets expected_picture create the fixture
    // as a plain object inside a running test.
    void TestBody() override {}
};

std::vector<uint32_t> expected_picture(const std::string& weights, const std::string& keys)
{
    XorPicture t;
    // Resets the global viewer, so it has to come before the fields are set below.
    t.SetUp();
    viewer.start_args.data_file = weights;
    viewer.weights.ninputs = 2;
    viewer.weights.nhidden = 2;
    viewer.weights.noutputs = 1;
    load_weights();
    graphics_set_device(DEVICE_MEMORY);
    graphics_set_screen_size(640, 480);
    open_viewer_screen();
    start_command_loop();
    // The keys must complete each prompt they open and must not quit: a prompt left waiting would
    // run past the script and add a failure, and quit_viewer is called further down in any case.
    script.keys = keys;
    while (script.pos < script.keys.size())
        command_pass();
    std::vector<uint32_t> rgb;
    // The pixels are palette numbers; they become RGB here to be comparable with the X server's.
    // They are read before quit_viewer ends the screen.
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            rgb.push_back(graphics_rgb(graphics_pixel(x, y)));
    graphics_save_png(SCREENSHOT_PATH);
    quit_viewer();
    // running was never set on this fixture, so TearDown does not quit a second time and only puts
    // the standard key source back.
    t.TearDown();
    return rgb;
}

// Where the expected picture stands in the screenshot: the first pixel of
// the menu frame's colour is the frame's top-left corner. Its first rows
// rows are compared.
bool window_matches(const xwd_image& shot, const std::vector<uint32_t>& expected, int rows = 480)
{
    const uint32_t frame = graphics_rgb(YELLOW);
    std::size_t first = 0;
    while (first < expected.size() && expected[first] != frame)
        ++first;
    std::size_t seen = 0;
    while (seen < shot.rgb.size() && shot.rgb[seen] != frame)
        ++seen;
    // No frame in the screenshot means that the window has not been drawn yet, which the callers
    // take as a reason to look again.
    if (first == expected.size() || seen == shot.rgb.size())
        return false;
    // Turns both indexes into column and row and subtracts. In an 800-wide shot, index 240080 is
    // (80, 300); index 153600 in the 640-wide picture is (0, 240); so the window's picture starts
    // at (80, 60).
    const int ox = static_cast<int>(seen % shot.width) - static_cast<int>(first % 640);
    const int oy = static_cast<int>(seen / shot.width) - static_cast<int>(first / 640);
    // The full 640 x 480 must lie inside the shot even when fewer rows are compared. With the
    // offset (80, 60) it ends at 720 and 540, within 800 x 600.
    if (ox < 0 || oy < 0 || ox + 640 > shot.width || oy + 480 > shot.height)
        return false;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < 640; ++x)
            if (shot.rgb[std::size_t(oy + y) * shot.width + std::size_t(ox + x)] != expected[std::size_t(y) * 640 + x])
                return false;
    return true;
}

// Quits the viewer by its key pipe (status 0), stops the X server and
// removes the test's directory.
void quit_window_run(pid_t wtbox, int key_fd, x_server& x, const std::string& dir)
{
    EXPECT_EQ(write(key_fd, "q", 1), 1);
    close(key_fd);
    // The viewer is waited for while its server still runs, so that losing the display cannot
    // change its exit status. The directory goes last, since both processes have files in it.
    EXPECT_EQ(wait_status(wtbox), 0);
    kill(x.pid, SIGTERM);
    wait_status(x.pid);
    remove_scratch_dir(dir);
}

TEST(WtboxWindow, XorExampleInARealXServer)
{
    const std::string dir = make_scratch_dir();
    // The example is copied because the training writes its weights into the directory it runs in.
    for (const auto& f : std::filesystem::directory_iterator(XOR_EXAMPLE_DIR))
        std::filesystem::copy_file(f.path(), dir + "/" + f.path().filename().string());
    const program_run trained = run_program(NETTRAIN_PATH, {"xor.run"}, dir);
    ASSERT_EQ(trained.status, 0) << trained.stderr_text;
    ASSERT_TRUE(file_exists(dir + "/xor1.wts"));

    // Six presses of z for the hidden view, o to change to the output view, then six more.
    const std::string keys = "zzzzzzozzzzzz";  // both views at scale 7
    const std::vector<uint32_t> expected = expected_picture(dir + "/xor1.wts", keys);
    // Guards against an empty comparison: if the diagrams were missing from the expected picture,
    // a window without them would match too.
    int boxes = 0;
    for (uint32_t c : expected)
        boxes += c == graphics_rgb(WHITE) || c == graphics_rgb(LIGHTBLUE) || c == graphics_rgb(LIGHTRED);
    ASSERT_GT(boxes, 0) << "the expected picture shows boxes";

    x_server x;
    if (!start_x_server(x, dir)) {
        remove_scratch_dir(dir);
        GTEST_SKIP() << "no X server (Xvfb) could be started";
    }
    int pipe_fd[2];
    ASSERT_EQ(pipe(pipe_fd), 0);
    const pid_t wtbox = spawn({WTBOX_PATH, "xor1.wts", "2", "2", "1"}, environment_with(x.display), pipe_fd[0], dir);
    // The child has its own copy as standard input. The write end stays open here, because the end
    // of the keys acts as Quit and would close the window while it is being compared.
    close(pipe_fd[0]);
    ASSERT_GT(wtbox, 0);
    ASSERT_EQ(write(pipe_fd[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));

    bool matched = false;
    xwd_image shot;
    // Looks up to 200 times, 50 ms apart, so for at least ten seconds before failing. A shot taken
    // halfway through the drawing just fails to match and is taken again.
    for (int i = 0; i < 200 && !matched; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        matched = read_xwd(x.fbdir + "/Xvfb_screen0", shot) && window_matches(shot, expected);
    }
    EXPECT_TRUE(matched) << "the window never showed the expected picture; wtbox said: "
                         << read_text_file(dir + "/.stderr-wtbox");
    quit_window_run(wtbox, pipe_fd[1], x, dir);
}

}  // namespace

namespace {

const std::string WATCHED_A = "0.3 -0.2 0.1 -0.4 0.25 0.05 0.2 -0.3 0.15\n";
const std::string WATCHED_B = "-0.5 0.45 0.1 0.2 -0.1 0.05 -0.25 0.6 -0.15\n";

// The text is written in full under another name in the same directory, and the rename then swaps
// it in as one step. The viewer finds the old file or the new one, not a half-written one.
void replace_by_rename(const std::string& path, const std::string& text)
{
    write_text_file(path + ".new", text);
    std::filesystem::rename(path + ".new", path);
}

// With keys from a pipe and no display: a data file removed while the
// viewer runs is no failure, and nothing is said.
TEST(WtboxProgram, WatchedFileRemovedIsPassedOverInSilence)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/w.wts", WATCHED_A);
    int pipe_fd[2];
    ASSERT_EQ(pipe(pipe_fd), 0);
    const pid_t wtbox = spawn({WTBOX_PATH, "-w", "w.wts", "2", "2", "1"}, environment_with(""), pipe_fd[0], dir);
    close(pipe_fd[0]);
    ASSERT_GT(wtbox, 0);
    ASSERT_EQ(write(pipe_fd[1], "v", 1), 1);
    // Gives the viewer time to start and read its weights before the file goes. Removed too early,
    // the file would be missing at start-up, which is an error.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::filesystem::remove(dir + "/w.wts");
    // The x and v make the viewer go on working after the removal, before q ends it with status 0.
    ASSERT_EQ(write(pipe_fd[1], "xvq", 3), 3);
    close(pipe_fd[1]);
    EXPECT_EQ(wait_status(wtbox), 0);
    EXPECT_EQ(read_text_file(dir + "/.stderr-wtbox"), "");
    remove_scratch_dir(dir);
}

// In a real X server: the window follows a data file replaced by a rename
// within a second, and then shows what a fresh viewer of the new file shows
// after the same keys; also while a prompt waits for its entry, with the
// cursor blinking (the hidden half is compared then).
TEST(WtboxWindow, WatchFollowsAReplacedFileInARealXServer)
{
    struct watch_run {
        std::string keys;      // typed before the file is replaced
        std::string drawn_by;  // the keys that draw what is compared
        int rows;              // how many rows of the screen are compared
        std::string ending;    // typed before q
    };
    // The second run stops inside the prompt that u opens. Its drawn_by leaves the u out, because
    // the scripted viewer would ask for keys that are not there. Rows 0 to 238 are the hidden
    // pane, so 239 rows leave out the prompt and its blinking cursor.
    const std::vector<watch_run> runs = {
        {"zzzzzzozzzzzz", "zzzzzzozzzzzz", 480, "x"},
        {"zzzzzzu", "zzzzzz", 239, "\r"},
    };
    for (const watch_run& run : runs) {
        const std::string dir = make_scratch_dir();
        write_text_file(dir + "/a.wts", WATCHED_A);
        write_text_file(dir + "/b.wts", WATCHED_B);
        const std::vector<uint32_t> expected_a = expected_picture(dir + "/a.wts", run.drawn_by);
        const std::vector<uint32_t> expected_b = expected_picture(dir + "/b.wts", run.drawn_by);
        // With equal pictures the wait for the second file would succeed before anything was
        // replaced.
        ASSERT_NE(expected_a, expected_b);

        x_server x;
        if (!start_x_server(x, dir)) {
            remove_scratch_dir(dir);
            GTEST_SKIP() << "no X server (Xvfb) could be started";
        }
        write_text_file(dir + "/w.wts", WATCHED_A);
        int pipe_fd[2];
        ASSERT_EQ(pipe(pipe_fd), 0);
        const pid_t wtbox =
            spawn({WTBOX_PATH, "-w", "w.wts", "2", "2", "1"}, environment_with(x.display), pipe_fd[0], dir);
        close(pipe_fd[0]);
        ASSERT_GT(wtbox, 0);
        ASSERT_EQ(write(pipe_fd[1], run.keys.data(), run.keys.size()), static_cast<ssize_t>(run.keys.size()));

        xwd_image shot;
        // Takes a new shot at each call, so it can be repeated until the picture appears.
        auto shows = [&](const std::vector<uint32_t>& expected) {
            return read_xwd(x.fbdir + "/Xvfb_screen0", shot) && window_matches(shot, expected, run.rows);
        };
        bool matched = false;
        // The first file must be on the screen before it is replaced; otherwise the viewer might
        // read the second one at start-up and nothing would have been followed.
        for (int i = 0; i < 200 && !matched; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            matched = shows(expected_a);
        }
        EXPECT_TRUE(matched) << run.keys << ": the window never showed the first file; wtbox said: "
                             << read_text_file(dir + "/.stderr-wtbox");

        replace_by_rename(dir + "/w.wts", WATCHED_B);
        // Taken after the rename, so the writing of the file is not counted. A steady clock is not
        // moved by changes to the system time.
        const auto replaced = std::chrono::steady_clock::now();
        matched = false;
        auto waited = std::chrono::milliseconds(0);
        // Waits for up to five seconds although the limit is one, so that a late change is
        // reported with its time and told apart from one that never came.
        while (!matched && waited < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            matched = shows(expected_b);
            // Measured after the comparison, so the time includes up to one pause of 20 ms and the
            // reading of the shot.
            waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - replaced);
        }
        EXPECT_TRUE(matched) << run.keys << ": the window never showed the replaced file";
        // Puts the measured time into the test report, under a name that differs for each run's
        // keys.
        testing::Test::RecordProperty("follow_ms_after_" + run.keys, static_cast<int>(waited.count()));
        EXPECT_LT(waited.count(), 1000) << run.keys << ": the replaced file was shown only after " << waited.count()
                                        << " ms";

        // A key that changes nothing (or Enter on the prompt, which draws
        // the first unit alone) leaves the new weights.
        ASSERT_EQ(write(pipe_fd[1], run.ending.data(), run.ending.size()), static_cast<ssize_t>(run.ending.size()));
        // Only x leaves the whole picture to compare. The pause lets the viewer take the key
        // first, or the check would pass on the picture from before it.
        if (run.ending == "x") {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_TRUE(shows(expected_b));
        }
        quit_window_run(wtbox, pipe_fd[1], x, dir);
    }
}

}  // namespace
