// wtbox -w on the in-memory screen: the data file is replaced between
// scripted keys, and the screen must then be what a fresh viewer of the new
// file shows after the same keys; a file that is gone or cannot be read
// leaves the screen as it was.
#include "viewer_screen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "run_program.h"
#include "watch.h"

namespace {

const std::string FILE_A = "0.3 -0.2 0.1 -0.4 0.25 0.05 0.2 -0.3 0.15\n";
const std::string FILE_B = "-0.5 0.45 0.1 0.2 -0.1 0.05 -0.25 0.6 -0.15\n";
const std::string FILE_C = "0.1 0.2 -0.3 0.4 0.5 -0.6 0.7 0.8 -0.9\n";

// What stands at the data file's name before the key at before_key is
// taken: weights written beside it and renamed over it, nothing (removed),
// a directory, or a symbolic link to /dev/null.
struct replacement {
    std::size_t before_key;
    enum { WEIGHTS, REMOVED, DIRECTORY, DEVICE } what;
    std::string text = "";
};

struct watch_case {
    const char* name;
    std::vector<std::string> options;
    std::string keys;
    std::vector<replacement> steps;
    std::string shown;  // the weights the screen must show at the end
};

std::ostream& operator<<(std::ostream& os, const watch_case& c)
{
    return os << c.name;
}

struct replacing_script {
    std::string data_file;
    std::vector<replacement> steps;
    std::size_t done = 0;
};
replacing_script replacing;

void put_in_place(const replacement& r)
{
    const std::string& name = replacing.data_file;
    std::filesystem::remove_all(name);
    if (r.what == replacement::DIRECTORY) {
        std::filesystem::create_directory(name);
    } else if (r.what == replacement::DEVICE) {
        std::filesystem::create_symlink("/dev/null", name);
    } else if (r.what == replacement::WEIGHTS) {
        write_text_file(name + ".new", r.text);
        std::filesystem::rename(name + ".new", name);
    }
}

// The scripted keys, with the file replaced before the keys the steps name.
int replacing_next_key()
{
    while (replacing.done < replacing.steps.size() && replacing.steps[replacing.done].before_key == script.pos)
        put_in_place(replacing.steps[replacing.done++]);
    return script_next_key();
}

class Watch : public ViewerScreen, public testing::WithParamInterface<watch_case> {
protected:
    std::string dir;

    void SetUp() override
    {
        ViewerScreen::SetUp();
        dir = make_scratch_dir();
        replacing = {dir + "/w.wts", {}, 0};
    }

    void TearDown() override
    {
        ViewerScreen::TearDown();
        remove_scratch_dir(dir);
    }

    // wtbox's start-up with -w as its main routine runs it.
    void start_viewer(const std::vector<std::string>& options, const std::string& weights)
    {
        std::filesystem::remove_all(replacing.data_file);
        write_text_file(replacing.data_file, weights);
        std::vector<std::string> storage = {"wtbox"};
        storage.insert(storage.end(), options.begin(), options.end());
        for (const char* a : {"w.wts", "2", "2", "1"})
            storage.emplace_back(a);
        storage[storage.size() - 4] = replacing.data_file;
        std::vector<char*> argv;
        for (std::string& s : storage)
            argv.push_back(s.data());
        scan_command_line(static_cast<int>(argv.size()), argv.data());
        remember_data_file();
        load_weights();
        graphics_set_device(DEVICE_MEMORY);
        graphics_set_screen_size(640, 480);
        open_viewer_screen();
        start_command_loop();
        if (viewer.start_args.watch != 0)
            start_watching();
        running = true;
    }

    // The whole screen after the keys, in a viewer started afresh.
    std::vector<uint8_t> screen_after(const std::vector<std::string>& options, const std::string& weights,
                                      const std::string& keys, const std::vector<replacement>& steps = {})
    {
        if (running)
            quit_viewer();
        running = false;
        reset_viewer();
        script = {};
        replacing.steps = steps;
        replacing.done = 0;
        keyboard_set_source({script_key_waiting, replacing_next_key});
        start_viewer(options, weights);
        press(keys);
        return region(0, 0, 640, 480);
    }
};

TEST_P(Watch, TheScreenIsAFreshViewersOfTheFileShown)
{
    const watch_case& c = GetParam();
    std::vector<std::string> options = {"-w"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const std::vector<uint8_t> watched = screen_after(options, FILE_A, c.keys, c.steps);
    EXPECT_TRUE(running) << "no key quits";
    const std::vector<uint8_t> fresh = screen_after(c.options, c.shown, c.keys);
    EXPECT_TRUE(watched == fresh);
    // The weights at the start would have shown otherwise.
    if (c.shown != FILE_A) {
        EXPECT_FALSE(fresh == screen_after(c.options, FILE_A, c.keys));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Watch,
    testing::Values(
        watch_case{"replaced_after_view", {}, "vx", {{1, replacement::WEIGHTS, FILE_B}}, FILE_B},
        watch_case{"replaced_twice",
                   {},
                   "vxx",
                   {{1, replacement::WEIGHTS, FILE_B}, {2, replacement::WEIGHTS, FILE_C}},
                   FILE_C},
        // Each view with its diagram on the screen keeps its own settings;
        // the current one stays current (the last Z acts on the output).
        watch_case{"both_views_zoomed_and_flipped", {}, "vfozvxz", {{5, replacement::WEIGHTS, FILE_B}}, FILE_B},
        // A pane that was cleared stays clear.
        watch_case{"cleared_view_stays_clear", {}, "vovcx", {{4, replacement::WEIGHTS, FILE_B}}, FILE_B},
        // Inside a prompt: the view is drawn anew in its pane, and the
        // entry goes on where it stood.
        watch_case{"during_a_prompt", {}, "vu1 1\r", {{3, replacement::WEIGHTS, FILE_B}}, FILE_B},
        watch_case{"tiles", {"-t2x1"}, "zvx", {{2, replacement::WEIGHTS, FILE_B}}, FILE_B},
        watch_case{"before_the_first_view_nothing_is_drawn", {}, "xv", {{0, replacement::WEIGHTS, FILE_B}}, FILE_B},
        watch_case{"removed", {}, "vxx", {{1, replacement::REMOVED}}, FILE_A},
        watch_case{
            "removed_then_back", {}, "vxx", {{1, replacement::REMOVED}, {2, replacement::WEIGHTS, FILE_B}}, FILE_B},
        watch_case{"a_directory_in_its_place", {}, "vxx", {{1, replacement::DIRECTORY}}, FILE_A},
        // A device reads as an empty file: it is not read at all.
        watch_case{"a_device_in_its_place", {}, "vxx", {{1, replacement::DEVICE}}, FILE_A},
        watch_case{"a_directory_then_weights",
                   {},
                   "vxx",
                   {{1, replacement::DIRECTORY}, {2, replacement::WEIGHTS, FILE_B}},
                   FILE_B},
        // Fewer numbers than the sizes need (a file written in place, seen
        // half written): the last whole weights stay until the file is whole.
        watch_case{
            "a_short_file_keeps_the_last_whole_one", {}, "vxx", {{1, replacement::WEIGHTS, "0.5 -0.25 0.1\n"}}, FILE_A},
        watch_case{"an_empty_file_keeps_the_last_whole_one", {}, "vxx", {{1, replacement::WEIGHTS, ""}}, FILE_A},
        watch_case{"a_word_that_is_no_number_keeps_the_last_whole_one",
                   {},
                   "vxx",
                   {{1, replacement::WEIGHTS, "0.1 0.2 -0.3 oops 0.5 -0.6 0.7 0.8 -0.9\n"}},
                   FILE_A},
        watch_case{"short_then_whole",
                   {},
                   "vxxx",
                   {{1, replacement::WEIGHTS, "0.5 -0.25 0.1\n"}, {3, replacement::WEIGHTS, FILE_B}},
                   FILE_B}),
    [](const testing::TestParamInfo<watch_case>& info) { return std::string(info.param.name); });

// A FIFO put in the file's place between the look and the reading (a race
// no test can time) is not waited for: reading it again fails at once and
// the weights stay.
TEST_F(Watch, AFifoInThePlaceOfTheFileIsNotWaitedFor)
{
    const std::vector<uint8_t> before = screen_after({"-w"}, FILE_A, "v");
    std::filesystem::remove(replacing.data_file);
    ASSERT_EQ(mkfifo(replacing.data_file.c_str(), 0644), 0);
    std::future<bool> read = std::async(std::launch::async, [] { return reload_weights(); });
    const bool returned = read.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!returned) {
        // Let the reader go: a writer that closes at once.
        const int fd = open(replacing.data_file.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            close(fd);
    }
    EXPECT_TRUE(returned) << "the reader waited for a writer";
    EXPECT_FALSE(read.get());
    look_at_data_file();
    EXPECT_TRUE(region(0, 0, 640, 480) == before);
}

// Without -w the file is never read again.
TEST_F(Watch, WithoutWatchTheFirstWeightsStay)
{
    const std::vector<uint8_t> unwatched = screen_after({}, FILE_A, "vx", {{1, replacement::WEIGHTS, FILE_B}});
    EXPECT_TRUE(unwatched == screen_after({}, FILE_A, "vx"));
}

}  // namespace
