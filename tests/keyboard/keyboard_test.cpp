#include <gtest/gtest.h>

#include <ostream>
#include <string>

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
