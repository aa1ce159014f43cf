// The -w option: a whole number from 1 up sets the snapshot interval;
// anything else leaves it as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_sequence.h"

namespace {

// Options to put before the run file name, and the snapshot interval expected after the scan,
// where 0 is the starting value.
struct w_case {
    std::vector<std::string> args;
    long every;
};

TEST(snapshot_option, sets_the_interval_only_from_one_up)
{
    // A refused -w0 keeps the earlier 5, while a later valid value replaces it. Unlike -e, 40000
    // is accepted.
    const std::vector<w_case> cases = {
        {{"-w10"}, 10}, {{"-w1"}, 1}, {{"-w12x"}, 12},     {{"-w0"}, 0},        {{"-w-3"}, 0},        {{"-w"}, 0},
        {{"-wabc"}, 0}, {{"-W5"}, 0}, {{"-w5", "-w0"}, 5}, {{"-w5", "-w7"}, 7}, {{"-w40000"}, 40000},
    };
    for (const w_case& c : cases) {
        std::vector<std::string> text = {"nettrain"};
        text.insert(text.end(), c.args.begin(), c.args.end());
        text.push_back("runs");
        // Filled only once text is complete, since a later push_back could move the strings.
        std::vector<char*> argv;
        for (std::string& a : text)
            argv.push_back(a.data());
        trainer_settings s;
        std::string message;
        const int name = scan_options(static_cast<int>(argv.size()), argv.data(), s, message);
        // The scan returns the index of the run file name, here the last argument.
        EXPECT_EQ(name, static_cast<int>(argv.size()) - 1) << c.args[0];
        EXPECT_EQ(s.snapshot_every, c.every) << c.args[0];
        EXPECT_EQ(s.loop.report_every, 100) << c.args[0];
    }
}

}  // namespace
