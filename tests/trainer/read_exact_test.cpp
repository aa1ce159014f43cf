// The trainer's text reading and writing against glibc's fscanf and fprintf on
// the same data. Reading: every value, every
// success or failure and every stream position must agree.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>

#include "test_network.h"

#include "pattern_file.h"
#include "result_file.h"
#include "text_read.h"
#include "weight_file.h"

namespace {

uint32_t bits(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// f emptied, then holding text, read from its start.
std::FILE* holding(std::FILE* f, const std::string& text)
{
    std::rewind(f);
    EXPECT_EQ(ftruncate(fileno(f), 0), 0);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
    std::rewind(f);
    return f;
}

// One stream that holds the text of the case at hand.
std::FILE* oracle_stream(const std::string& text)
{
    static std::FILE* f = std::tmpfile();
    return holding(f, text);
}

// The text of the case at hand again, for the source under test.
std::FILE* source_stream(const std::string& text)
{
    static std::FILE* f = std::tmpfile();
    return holding(f, text);
}

// Reads text by fscanf and by scan_real side by side, the directive of each
// read chosen by `with_space` (bit r: read r is "%f "), until both stop
// moving; returns how many reads succeeded. Reports any difference. The
// source reads a stream `piece` bytes at a time, or holds the text in
// memory when piece is 0.
int compare_reads(const std::string& text, uint32_t with_space, std::size_t piece = 0)
{
    std::FILE* f = oracle_stream(text);
    text_source src;
    if (piece == 0)
        open_text_bytes(src, text.data(), text.size());
    else
        open_text_source(src, source_stream(text), piece);
    int converted = 0;
    for (int r = 0; r < 40; ++r) {
        const bool space = (with_space >> (r % 32)) & 1;
        // Distinct start values show whether a failed read stored anything.
        float want = -7.25f - static_cast<float>(r), got = want;
        const int want_ok = std::fscanf(f, space ? "%f " : "%f", &want);
        const bool got_ok = space ? scan_real_then_space(src, got) : scan_real(src, got);
        const long want_pos = std::ftell(f);
        if ((want_ok == 1) != got_ok || bits(want) != bits(got) ||
            static_cast<std::size_t>(want_pos) != text_offset(src)) {
            ADD_FAILURE() << "read " << r << (space ? " (\"%f \")" : "") << " of \"" << text << "\" in pieces of "
                          << piece << ": fscanf " << want_ok << ", " << want << " at " << want_pos << "; scan_real "
                          << got_ok << ", " << got << " at " << text_offset(src);
            return -1;
        }
        converted += got_ok;
        if (want_ok == EOF)
            break;
    }
    return converted;
}

// Piece sizes that put the window's edge inside tokens at every offset,
// and the programs' own.
constexpr std::size_t PIECES[] = {0, 1, 2, 3, 5, 8, TEXT_PIECE};

}  // namespace

struct exact_case {
    const char* text;
    int converted;  // reads that succeed before the input stops moving
};

class exact_reading : public testing::TestWithParam<exact_case> {};

TEST_P(exact_reading, matches_fscanf)
{
    const exact_case& c = GetParam();
    for (const std::size_t piece : PIECES) {
        EXPECT_EQ(compare_reads(c.text, 0, piece), c.converted) << piece;
        EXPECT_EQ(compare_reads(c.text, 0xAAAAAAAAu, piece), c.converted) << piece;
    }
}

INSTANTIATE_TEST_SUITE_P(
    cases, exact_reading,
    testing::Values(exact_case{"", 0}, exact_case{"  \n\t\v\f\r ", 0}, exact_case{"1 2.5 -3 +4", 4},
                    exact_case{".5 -.5 +.5 5. -5.", 5}, exact_case{"1e5 1E-5 1e+5 -2.5e-3", 4},
                    // glibc takes "1e+" and "1e" as 1, with the exponent's characters consumed.
                    exact_case{"1e+ 5", 2}, exact_case{"1e 5", 2}, exact_case{"1e", 1}, exact_case{"- 5", 1},
                    exact_case{". 5", 1}, exact_case{"+", 0}, exact_case{"1.5.5", 2}, exact_case{"1-2", 2},
                    exact_case{"1,2", 1}, exact_case{"abc 1", 0}, exact_case{"1abc", 1},
                    // "(123)" stops the stream for good.
                    exact_case{"inf -INF infinity nan NAN(123) -nan", 5}, exact_case{"in 1", 1},
                    exact_case{"infin 1", 1}, exact_case{"0x1p3 0X.8 -0x1.8p-1 0x 0xg", 3}, exact_case{"0x1p 2", 2},
                    // Out of range: glibc stores infinity or zero, from_chars refuses.
                    exact_case{"1e39 -1e39 1e-50 -1e-50 1e99999999999", 5},
                    // Denormals, the smallest and the halfway cases near it.
                    exact_case{"1e-40 1.4e-45 7e-46 7.1e-46 1.17549435e-38", 5},
                    exact_case{"3.4028235e38 3.40282357e38 3.4028236e38", 3},
                    exact_case{"-0 -0.0 +0 0e999999999999 000000000000000000000000001", 5},
                    exact_case{"0.1000000000000000055511151231257827021181583404541015625000000001", 1},
                    exact_case{"16777217 16777219 1.00000005960464477539062500000001", 3},
                    exact_case{"1e0000000000000000000000000005", 1},
                    exact_case{"1\x00"
                               "2",
                               1}));

// Many random byte strings from an alphabet that reaches most paths of
// glibc's float scanner.
TEST(exact_reading, random_text_matches_fscanf)
{
    const char alphabet[] = "0123456789012345678901234567890123456789++--..eeEExXpPinfaINFAty  \n\t";
    std::mt19937 rng(20240601);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof alphabet) - 2);
    std::uniform_int_distribution<int> length(0, 24);
    int converted = 0;
    for (int t = 0; t < 20000; ++t) {
        std::string text;
        const int len = length(rng);
        for (int i = 0; i < len; ++i)
            text.push_back(alphabet[pick(rng)]);
        const int got = compare_reads(text, static_cast<uint32_t>(rng()), PIECES[t % std::size(PIECES)]);
        ASSERT_GE(got, 0);
        converted += got;
    }
    // The strings are meant to hold numbers too, not only garbage.
    EXPECT_GT(converted, 20000);
}

// Tokens longer than what is converted in place, and longer than a piece:
// digits, an exponent, hex digits and a NaN payload run across the window's
// edge, then a plain value follows.
TEST(exact_reading, long_tokens_match_fscanf)
{
    const std::string digits(TEXT_PIECE + 300, '0');
    // Pieces joined by append (operator+ on a literal trips a false
    // -Wrestrict in g++ 12).
    const auto join = [](std::initializer_list<std::string> parts) {
        std::string s;
        for (const std::string& p : parts)
            s.append(p);
        return s;
    };
    const std::string cases[] = {
        join({digits, "1.5 2"}),
        join({"1.", digits, "7 2"}),
        join({"1e", digits, "3 2"}),
        join({"-", std::string(200, '9'), "x 2"}),
        join({"0x", std::string(300, 'f'), "p-1000 2"}),
        join({"nan(", std::string(400, 'a'), ") 2"}),
        join({std::string(150, ' '), std::string(150, '1'), "\n", std::string(150, '\t'), "3"}),
    };
    for (const std::string& text : cases)
        for (const std::size_t piece : {std::size_t{0}, std::size_t{7}, std::size_t{100}, TEXT_PIECE})
            EXPECT_GT(compare_reads(text, 0, piece), 0) << text.substr(0, 20) << " in pieces of " << piece;
}

// A pipe whose writer stays open: the values that are there are read
// without waiting for more, as fscanf reads them (it too needs the blank
// after a value to know that the value ended).
TEST(exact_reading, pipe_gives_what_it_holds_without_waiting)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const char text[] = "0.5 -0.25 1e3 ";
    ASSERT_EQ(write(fds[1], text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    std::FILE* f = fdopen(fds[0], "r");
    ASSERT_NE(f, nullptr);
    text_source src;
    open_text_source(src, f);
    float a = 0, b = 0, c = 0;
    EXPECT_TRUE(scan_real(src, a));
    EXPECT_TRUE(scan_real(src, b));
    EXPECT_TRUE(scan_real(src, c));
    EXPECT_EQ(a, 0.5f);
    EXPECT_EQ(b, -0.25f);
    EXPECT_EQ(c, 1000.0f);
    close(fds[1]);
    EXPECT_FALSE(scan_real(src, a));
    EXPECT_FALSE(text_read_failed(src));
    std::fclose(f);
}

// Random floats in the forms a writer produces, plus long and odd digit
// strings: the from_chars path must round as strtof does.
TEST(exact_reading, random_numbers_match_fscanf)
{
    std::mt19937 rng(7);
    std::string text;
    char buf[64];
    const char* const formats[] = {"%g", "%.9g", "%.17g", "%f", "%.3e", "%.40f", "%a"};
    for (int t = 0; t < 40000; ++t) {
        float x;
        const uint32_t b = static_cast<uint32_t>(rng());
        std::memcpy(&x, &b, sizeof x);
        std::snprintf(buf, sizeof buf, formats[t % 7], static_cast<double>(x));
        text += buf;
        text += t % 5 == 0 ? "\n" : " ";
        if (text.size() > 3000) {
            ASSERT_GT(compare_reads(text.substr(0, text.rfind(' ')), 0, PIECES[t % std::size(PIECES)]), 0);
            text.clear();
        }
    }
}

namespace {

std::string random_file_text(std::mt19937& rng, int values)
{
    const char* const tokens[] = {"0.5", "-1.25e-3", "7", "  ", "\n", "1e+", "nan", "x", "3.", "-.", "1e40"};
    std::string text;
    for (int v = 0; v < values; ++v) {
        text += tokens[rng() % 11];
        text += ' ';
    }
    return text;
}

}  // namespace

// The files' readers, against the same loops over fscanf.
TEST(exact_reading, weight_and_pattern_files_read_as_by_fscanf)
{
    std::mt19937 rng(3);
    for (int t = 0; t < 200; ++t) {
        const std::string text = t % 4 == 0 ? random_file_text(rng, 30) : random_file_text(rng, 60) + "1 2 3";
        network fast = make_network(3, 2, 2, 2), slow = make_network(3, 2, 2, 2);

        std::FILE* f = text_file(text);
        read_weight_file(f, fast);
        std::fclose(f);
        f = text_file(text);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i <= 2; ++i)
                read_real(f, slow.hidden_w[j][i]);
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j <= 2; ++j)
                read_real(f, slow.out_w[k][j]);
        std::fclose(f);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i <= 2; ++i)
                ASSERT_EQ(bits(fast.hidden_w[j][i]), bits(slow.hidden_w[j][i])) << text;
        for (int k = 0; k < 2; ++k)
            for (int j = 0; j <= 2; ++j)
                ASSERT_EQ(bits(fast.out_w[k][j]), bits(slow.out_w[k][j])) << text;

        f = text_file(text);
        const int fast_read = read_pattern_file(f, fast);
        std::fclose(f);
        f = text_file(text);
        int slow_read = 0;
        for (; slow_read < 3; ++slow_read) {
            bool all = true;
            for (int i = 0; i < 2 && all; ++i)
                all = read_real(f, slow.input[slow_read][i]);
            if (!all)
                break;
            for (int k = 0; k < 2; ++k)
                read_real(f, slow.target[slow_read][k]);
            if (std::fscanf(f, "%f ", &slow.pattern_tag[slow_read]) != 1) {
            }
        }
        std::fclose(f);
        ASSERT_EQ(fast_read, slow_read) << text;
        for (int p = 0; p < 3; ++p) {
            for (int i = 0; i < 2; ++i)
                ASSERT_EQ(bits(fast.input[p][i]), bits(slow.input[p][i])) << text;
            for (int k = 0; k < 2; ++k)
                ASSERT_EQ(bits(fast.target[p][k]), bits(slow.target[p][k])) << text;
            ASSERT_EQ(bits(fast.pattern_tag[p]), bits(slow.pattern_tag[p])) << text;
        }
        free_network(fast);
        free_network(slow);
    }
}

// The writers against the fprintf loops they replace, on floats of every
// kind: random bit patterns (denormals, huge values, NaNs with payloads),
// plus zeros of both signs, infinities and rounding edges.
namespace {

float random_float(std::mt19937& rng, int i)
{
    static const float SPECIAL[] = {0.0f,      -0.0f,      1.0f / 0.0f,     -1.0f / 0.0f,   0.0f / 0.0f, -(0.0f / 0.0f),
                                    1e-45f,    -1e-45f,    1.17549435e-38f, 3.40282347e38f, 0.5f,        9.9999995e-5f,
                                    999999.5f, 9999995.0f, 0.0000005f,      2.5e-7f,        1234567.0f};
    constexpr int NSPECIAL = sizeof SPECIAL / sizeof SPECIAL[0];
    if (i % 5 == 0)
        return SPECIAL[static_cast<unsigned>(rng()) % NSPECIAL];
    const uint32_t b = static_cast<uint32_t>(rng());
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

std::string file_text(std::FILE* f)
{
    std::string s;
    std::rewind(f);
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, got);
    return s;
}

}  // namespace

TEST(exact_writing, weight_file_as_by_fprintf)
{
    std::mt19937 rng(11);
    for (int t = 0; t < 200; ++t) {
        network n = make_network(1, 7, 9, 9);
        int i = 0;
        for (int j = 0; j < 9; ++j)
            for (int c = 0; c <= 7; ++c)
                n.hidden_w[j][c] = random_float(rng, i++);
        for (int k = 0; k < 9; ++k)
            for (int j = 0; j <= 9; ++j)
                n.out_w[k][j] = random_float(rng, i++);
        std::FILE* got = std::tmpfile();
        std::FILE* want = std::tmpfile();
        ASSERT_TRUE(write_weight_file(got, n));
        for (int j = 0; j < 9; ++j)
            for (int c = 0; c <= 7; ++c)
                std::fprintf(want, "%g%c", static_cast<double>(n.hidden_w[j][c]), c % 8 == 7 ? '\n' : ' ');
        for (int k = 0; k < 9; ++k)
            for (int j = 0; j <= 9; ++j)
                std::fprintf(want, "%g%c", static_cast<double>(n.out_w[k][j]), k % 8 == 7 ? '\n' : ' ');
        ASSERT_EQ(file_text(got), file_text(want));
        std::fclose(got);
        std::fclose(want);
        free_network(n);
    }
}

TEST(exact_writing, result_file_as_by_fprintf)
{
    std::mt19937 rng(13);
    for (int t = 0; t < 100; ++t) {
        network n = make_network(50, 1, 1, 7);
        int i = 0;
        for (int p = 0; p < 50; ++p) {
            for (int k = 0; k < 7; ++k)
                n.out_act[p][k] = random_float(rng, i++);
            n.pattern_tag[p] = random_float(rng, i++);
        }
        std::FILE* got = std::tmpfile();
        std::FILE* want = std::tmpfile();
        ASSERT_TRUE(write_result_file(got, n));
        for (int p = 0; p < 50; ++p) {
            std::fprintf(want, "%d   ", p);
            for (int k = 0; k < 7; ++k)
                std::fprintf(want, " %f", static_cast<double>(n.out_act[p][k]));
            std::fprintf(want, "  %-6.0f\n", static_cast<double>(n.pattern_tag[p]));
        }
        ASSERT_EQ(file_text(got), file_text(want));
        std::fclose(got);
        std::fclose(want);
        free_network(n);
    }
}
