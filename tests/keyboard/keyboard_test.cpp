#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "keyboard.h"

struct sequence_case {
    const char* bytes;  // what follows the ESC
    int scan;
};

void PrintTo(const sequence_case& c, std::ostream* os)
{
    *os << c.bytes;
}

class escape_sequence : public testing::TestWithParam<sequence_case> {};

TEST_P(escape_sequence, decodes_to_scan_code)
{
    EXPECT_EQ(decode_escape_sequence(GetParam().bytes), GetParam().scan);
}

INSTANTIATE_TEST_SUITE_P(
    keys, escape_sequence,
    testing::Values(sequence_case{"[A", KEY_UP}, sequence_case{"[B", KEY_DOWN}, sequence_case{"[C", KEY_RIGHT},
                    sequence_case{"[D", KEY_LEFT}, sequence_case{"OA", KEY_UP}, sequence_case{"[H", KEY_HOME},
                    sequence_case{"[F", KEY_END}, sequence_case{"OH", KEY_HOME}, sequence_case{"[1~", KEY_HOME},
                    sequence_case{"[4~", KEY_END}, sequence_case{"[2~", KEY_INS}, sequence_case{"[3~", KEY_DEL},
                    sequence_case{"[5~", KEY_PGUP}, sequence_case{"[6~", KEY_PGDN}, sequence_case{"OP", KEY_F1},
                    sequence_case{"OS", 62}, sequence_case{"[15~", 63}, sequence_case{"[17~", 64},
                    sequence_case{"[21~", KEY_F10}, sequence_case{"[23~", KEY_F11}, sequence_case{"[24~", KEY_F12},
                    sequence_case{"[[A", KEY_F1}, sequence_case{"[[E", 63}, sequence_case{"[1;5C", KEY_RIGHT},
                    sequence_case{"[3;2~", KEY_DEL}, sequence_case{"[Z", 0}, sequence_case{"[99~", 0},
                    sequence_case{"x", 0}, sequence_case{"[", 0}));

// kbhit and getch ask whichever source was set last, and standard input's
// can be put back.
int scripted_keys_taken = 0;

TEST(key_source, kbhit_and_getch_ask_the_source_set_last)
{
    const key_source standard = keyboard_source();
    EXPECT_EQ(standard.key_waiting, standard_input_keys().key_waiting);
    EXPECT_EQ(standard.next_key, standard_input_keys().next_key);
    scripted_keys_taken = 0;
    keyboard_set_source({[] { return scripted_keys_taken < 2; }, [] { return 'a' + scripted_keys_taken++; }});
    EXPECT_TRUE(kbhit());
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(getch(), 'b');
    EXPECT_FALSE(kbhit());
    keyboard_set_source(standard_input_keys());
    EXPECT_EQ(keyboard_source().next_key, standard.next_key);
}

// The wait hook: timed, it runs while getch waits for a key that comes
// late, in slices of its period, and from kbhit no more often than that;
// with period 0, once for each key getch takes, after the key came.
namespace {

struct hook_log {
    int runs = 0;
    int keys_taken = 0;
    int key_arrives_at_run = 0;  // the key comes once the hook has run so often
    int runs_when_taken = -1;    // the hook's count as the key was taken
    int waits = 0;
} hooks;

bool late_key_waiting()
{
    return hooks.runs >= hooks.key_arrives_at_run && hooks.keys_taken == 0;
}

bool late_key_wait(int timeout_ms)
{
    ++hooks.waits;
    EXPECT_GE(timeout_ms, 1);
    EXPECT_LE(timeout_ms, 20);
    if (!late_key_waiting())
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
    return late_key_waiting();
}

int late_key()
{
    ++hooks.keys_taken;
    hooks.runs_when_taken = hooks.runs;
    return 'k';
}

}  // namespace

TEST(wait_hook, timed_runs_while_getch_waits_and_at_most_once_a_period_from_kbhit)
{
    const key_source standard = keyboard_source();
    hooks = {};
    hooks.key_arrives_at_run = 3;
    keyboard_set_source({late_key_waiting, late_key, late_key_wait});
    keyboard_set_wait_hook([] { ++hooks.runs; }, 20);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(getch(), 'k');
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(hooks.runs, 3) << "the key came once the hook had run three times";
    EXPECT_GE(took, std::chrono::milliseconds(40)) << "two periods passed between the three runs";
    EXPECT_GE(hooks.waits, 2) << "the waits are the source's, not a busy loop";

    // Polled in a tight loop for less than a period: at most one run.
    const int before = hooks.runs;
    for (int i = 0; i < 1000; ++i)
        kbhit();
    EXPECT_LE(hooks.runs - before, 1);

    // Before each key: after it came, before it is handed over.
    hooks = {};
    keyboard_set_wait_hook([] { ++hooks.runs; }, 0);
    EXPECT_EQ(getch(), 'k');
    EXPECT_EQ(hooks.runs_when_taken, 0);
    EXPECT_EQ(hooks.runs, 1);
    EXPECT_EQ(hooks.waits, 0);
    EXPECT_FALSE(kbhit());
    EXPECT_EQ(hooks.runs, 1) << "kbhit runs no untimed hook";

    keyboard_set_wait_hook(nullptr, 0);
    keyboard_set_source(standard);
}
