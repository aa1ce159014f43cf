#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "pattern_file.h"
#include "result_file.h"
#include "test_network.h"
#include "weight_file.h"

namespace {

std::string stream_text(std::FILE* f)
{
    std::rewind(f);
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        s.push_back(static_cast<char>(c));
    return s;
}

}  // namespace

struct weight_read_case {
    const char* name;
    const char* text;
    float hidden[2][3];
    float out[1][3];
};

void PrintTo(const weight_read_case& c, std::ostream* os)
{
    *os << c.name;
}

class weight_reading : public testing::TestWithParam<weight_read_case> {};

TEST_P(weight_reading, fills_what_converts)
{
    const weight_read_case& c = GetParam();
    network n = make_network(1, 2, 2, 1);
    n.hidden_dw[1][2] = 5.0f;
    n.out_dw[0][0] = 5.0f;
    std::FILE* f = text_file(c.text);
    read_weight_file(f, n);
    std::fclose(f);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(n.hidden_w[j][i], c.hidden[j][i]) << j << "," << i;
            EXPECT_EQ(n.hidden_dw[j][i], 0.0f);
        }
    for (int j = 0; j < 3; ++j) {
        EXPECT_EQ(n.out_w[0][j], c.out[0][j]) << j;
        EXPECT_EQ(n.out_dw[0][j], 0.0f);
    }
    free_network(n);
}

INSTANTIATE_TEST_SUITE_P(
    cases, weight_reading,
    testing::Values(weight_read_case{"complete",
                                     "0.5 -0.25 0.1 0.3 0.2 -0.4 1.5 -2 0.75 ",
                                     {{0.5f, -0.25f, 0.1f}, {0.3f, 0.2f, -0.4f}},
                                     {{1.5f, -2, 0.75f}}},
                    weight_read_case{"empty", "", {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}}},
                    weight_read_case{"hidden_only", "1 2 3\n4 5 6\n", {{1, 2, 3}, {4, 5, 6}}, {{0, 0, 0}}},
                    weight_read_case{"word_in_middle", "1 2 3 4 x 6 7 8 9", {{1, 2, 3}, {4, 0, 0}}, {{0, 0, 0}}},
                    weight_read_case{"extra_values", "1 2 3 4 5 6 7 8 9 10 11", {{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}}},
                    weight_read_case{"crlf_lines", "1 2 3\r\n4 5 6\r\n7 8 9\r\n", {{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct weight_write_case {
    const char* name;
    int ninputs, nhidden, noutputs;
    const char* expected;
};

void PrintTo(const weight_write_case& c, std::ostream* os)
{
    *os << c.name;
}

class weight_writing : public testing::TestWithParam<weight_write_case> {};

// Weights are 1, 2, 3, ... in file order, so the expected text shows the
// separators alone.
TEST_P(weight_writing, lays_out_lines)
{
    const weight_write_case& c = GetParam();
    network n = make_network(1, c.ninputs, c.nhidden, c.noutputs);
    float v = 1.0f;
    for (int j = 0; j < c.nhidden; ++j)
        for (int i = 0; i <= c.ninputs; ++i)
            n.hidden_w[j][i] = v++;
    for (int k = 0; k < c.noutputs; ++k)
        for (int j = 0; j <= c.nhidden; ++j)
            n.out_w[k][j] = v++;
    std::FILE* f = std::tmpfile();
    EXPECT_TRUE(write_weight_file(f, n));
    EXPECT_EQ(stream_text(f), c.expected);
    std::fclose(f);
    free_network(n);
}

INSTANTIATE_TEST_SUITE_P(layouts, weight_writing,
                         testing::Values(weight_write_case{"xor", 2, 2, 1, "1 2 3 4 5 6 7 8 9 "},
                                         weight_write_case{"seven_inputs", 7, 2, 1,
                                                           "1 2 3 4 5 6 7 8\n9 10 11 12 13 14 15 16\n17 18 19 "},
                                         weight_write_case{"eight_inputs", 8, 2, 1,
                                                           "1 2 3 4 5 6 7 8\n9 10 11 12 13 14 15 16 17\n18 19 20 21 "},
                                         weight_write_case{"nine_outputs", 1, 1, 9,
                                                           "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17\n18\n19 20 "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(weight_writing, six_significant_digits)
{
    network n = make_network(1, 1, 1, 1);
    n.hidden_w[0][0] = 0.123456789f;
    n.hidden_w[0][1] = 1234567.0f;
    n.out_w[0][0] = 0.00001f;
    n.out_w[0][1] = -0.0001f;
    std::FILE* f = std::tmpfile();
    write_weight_file(f, n);
    EXPECT_EQ(stream_text(f), "0.123457 1.23457e+06 1e-05 -0.0001 ");
    // Read back with the same sizes: every weight to six significant digits.
    std::rewind(f);
    network m = make_network(1, 1, 1, 1);
    read_weight_file(f, m);
    EXPECT_EQ(m.hidden_w[0][0], 0.123457f);
    EXPECT_EQ(m.hidden_w[0][1], 1234570.0f);
    EXPECT_EQ(m.out_w[0][0], 0.00001f);
    std::fclose(f);
    free_network(n);
    free_network(m);
}

struct pattern_case {
    const char* name;
    const char* text;
    int announced;
    int expected_read;
    float last_target;  // target of the last pattern read
    float last_tag;
};

void PrintTo(const pattern_case& c, std::ostream* os)
{
    *os << c.name;
}

class pattern_reading : public testing::TestWithParam<pattern_case> {};

// Two inputs, one target, one tag per pattern.
TEST_P(pattern_reading, counts_patterns_with_all_inputs)
{
    const pattern_case& c = GetParam();
    network n = make_network(c.announced, 2, 1, 1);
    std::FILE* f = text_file(c.text);
    EXPECT_EQ(read_pattern_file(f, n), c.expected_read);
    std::fclose(f);
    if (c.expected_read > 0) {
        EXPECT_EQ(n.target[c.expected_read - 1][0], c.last_target);
        EXPECT_EQ(n.pattern_tag[c.expected_read - 1], c.last_tag);
    }
    free_network(n);
}

INSTANTIATE_TEST_SUITE_P(
    cases, pattern_reading,
    testing::Values(pattern_case{"exact", "0 0 0 1\n0 1 1 2\n1 0 1 3\n1 1 0 4\n", 4, 4, 0, 4},
                    pattern_case{"more_than_announced", "0 0 0 1\n0 1 1 2\n1 0 1 3\n", 2, 2, 1, 2},
                    pattern_case{"ends_after_inputs", "0 0 0 1\n0 1 1 2\n1 1", 3, 3, 0, 0},
                    pattern_case{"ends_inside_inputs", "0 0 0 1\n0 1 1 2\n1 0 1 3\n1 1 0 4\n1", 5, 4, 0, 4},
                    pattern_case{"word_among_inputs", "0 0 0 1\n0 1 1 2\n1 x 1 3\n", 3, 2, 1, 2},
                    pattern_case{"word_as_target", "0 0 0 1\n0 1 y 2\n1 0 1 3\n", 3, 2, 0, 0},
                    pattern_case{"real_tag", "0 0 0 12.7\n", 1, 1, 0, 12.7f}, pattern_case{"empty", "", 2, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct pattern_count_case {
    const char* name;
    const char* text;
    int most;
    int expected;
    bool whole;
};

void PrintTo(const pattern_count_case& c, std::ostream* os)
{
    *os << c.name;
}

class pattern_counting : public testing::TestWithParam<pattern_count_case> {};

// Two inputs, one target, one tag per pattern. The count is what the
// reader itself reads from the same bytes, with room for every pattern.
TEST_P(pattern_counting, counts_as_the_reader_reads)
{
    const pattern_count_case& c = GetParam();
    std::FILE* f = text_file(c.text);
    const pattern_count count = count_patterns(f, 2, 1, c.most);
    std::fclose(f);
    EXPECT_EQ(count.patterns, c.expected);
    EXPECT_EQ(count.whole, c.whole);
    EXPECT_FALSE(count.failed);
    if (c.expected <= c.most) {
        network n = make_network(c.most + 1, 2, 1, 1);
        f = text_file(c.text);
        EXPECT_EQ(read_pattern_file(f, n), c.expected);
        std::fclose(f);
        free_network(n);
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, pattern_counting,
    testing::Values(pattern_count_case{"whole", "0 0 0 1\n0 1 1 2\n1 0 1 3\n", 10, 3, true},
                    pattern_count_case{"one_line", "0 0 0 1 0 1 1 2", 10, 2, true},
                    pattern_count_case{"blank_after", "0 0 0 1\n\n  \n", 10, 1, true},
                    pattern_count_case{"ends_after_inputs", "0 0 0 1\n1 1", 10, 2, false},
                    pattern_count_case{"ends_inside_a_target", "0 0 0 1\n1 1 0", 10, 2, false},
                    pattern_count_case{"ends_inside_inputs", "0 0 0 1\n1", 10, 1, false},
                    pattern_count_case{"a_value_too_many", "0 0 0 1 5\n", 10, 1, false},
                    pattern_count_case{"word_among_inputs", "0 0 0 1\n1 x 1 3\n", 10, 1, false},
                    pattern_count_case{"word_as_target", "0 0 0 1\n0 1 y 2\n1 0 1 3\n", 10, 2, false},
                    pattern_count_case{"more_than_most", "0 0 0 1\n0 1 1 2\n1 0 1 3\n", 2, 3, false},
                    pattern_count_case{"exactly_most", "0 0 0 1\n0 1 1 2\n", 2, 2, true},
                    pattern_count_case{"empty", "", 10, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(result_writing, number_outputs_and_tag)
{
    network n = make_network(3, 1, 1, 2);
    n.out_act[0][0] = 0.12345678f;
    n.out_act[0][1] = 0.98765f;
    n.pattern_tag[0] = 3;
    n.pattern_tag[1] = 7;
    n.pattern_tag[2] = 12345678;
    std::FILE* f = std::tmpfile();
    EXPECT_TRUE(write_result_file(f, n));
    EXPECT_EQ(stream_text(f), "0    0.123457 0.987650  3     \n"
                              "1    0.000000 0.000000  7     \n"
                              "2    0.000000 0.000000  12345678\n");
    std::fclose(f);
    free_network(n);
}
