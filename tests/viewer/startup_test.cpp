/*
 * Covers what happens before the viewer draws: reading counts and the command line, loading the
 * weight file and scaling the matrices. The command line fills the file names and layer sizes in
 * the global viewer state, and load_weights uses them to size, read and normalise both matrices.
 * Tests of these two steps reset that state first, while the scaling tests work on matrices of
 * their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "command_line.h"
#include "run_program.h"
#include "viewer_state.h"
#include "weights.h"

namespace {

using rows = std::vector<std::vector<float>>;

// Needs at least one row, and no row longer than the first, which sets the width. The caller owns
// the matrix and frees it with the same number of rows.
matrix make_matrix(const rows& values)
{
    matrix m = nullptr;
    alloc_matrix(m, static_cast<int>(values.size()), static_cast<int>(values[0].size()));
    for (std::size_t r = 0; r < values.size(); ++r)
        for (std::size_t c = 0; c < values[r].size(); ++c)
            m[r][c] = values[r][c];
    return m;
}

struct normalize_case {
    const char* what;
    rows before;
    rows after;
};

// Positive weights are divided by the largest positive one, negative weights by the size of the
// most negative one, so signs are kept and both sides reach up to 1.
TEST(NormalizeMatrix, ScalesEachSignByItsExtreme)
{
    // In the first case -2 / 2 = -1, 1 / 4 = 0.25 and 4 / 4 = 1: the bias in the last column
    // counts like a link. A sign that doesn't occur has no extreme to divide by, and zeros must
    // come out as 0.
    const std::vector<normalize_case> cases = {
        {"bias is the largest", {{-2, 1, 4}}, {{-1, 0.25f, 1}}},
        {"all positive", {{2, 4}, {1, 8}}, {{0.25f, 0.5f}, {0.125f, 1}}},
        {"all negative", {{-2, -4}, {-1, -8}}, {{-0.25f, -0.5f}, {-0.125f, -1}}},
        {"sizes differ by sign", {{-2, 1}, {2, 4}}, {{-1, 0.25f}, {0.5f, 1}}},
        {"first element is the extreme", {{5, -1}, {0, 2}}, {{1, -1}, {0, 0.4f}}},
        {"no positive weight: zeros stay 0", {{0, -2}, {-1, 0}}, {{0, -1}, {-0.5f, 0}}},
        {"all zero", {{0, 0}, {0, 0}}, {{0, 0}, {0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        matrix m = make_matrix(c.before);
        const int16_t nrows = static_cast<int16_t>(c.before.size());
        // The bias column is not counted as a link, so the matrix is one column wider than nlinks.
        const int16_t nlinks = static_cast<int16_t>(c.before[0].size() - 1);
        normalize_matrix(m, nrows, nlinks);
        for (int r = 0; r < nrows; ++r)
            for (int col = 0; col <= nlinks; ++col)
                EXPECT_FLOAT_EQ(m[r][col], c.after[r][col]) << "at " << r << "," << col;
        free_matrix(m, nrows);
    }
}

TEST(NormalizeMatrix, QuotientRoundedOnceFromDouble)
{
    matrix m = make_matrix({{0.1f, 0.3f}});
    normalize_matrix(m, 1, 1);
    // Compared exactly: the division is done in double and rounded to float once. Multiplying by a
    // rounded reciprocal could differ in the last bit.
    EXPECT_EQ(m[0][0], static_cast<float>(static_cast<double>(0.1f) / static_cast<double>(0.3f)));
    free_matrix(m, 1);
}

TEST(NormalizeMatrix, LeavesColumnsPastTheBiasAlone)
{
    // One link and the bias make two columns, so the 100 is neither scaled nor taken as the
    // largest; otherwise the 4 would become 0.04.
    matrix m = make_matrix({{2, 4, 100}});
    normalize_matrix(m, 1, 1);
    EXPECT_FLOAT_EQ(m[0][1], 1);
    EXPECT_FLOAT_EQ(m[0][2], 100);
    free_matrix(m, 1);
}

// Reading stops at the first character that isn't part of the number, and at least one digit is
// needed. Values outside 16 bits stop at the nearest limit, unlike the viewer's prompts, where
// 40000 wraps to -25536.
TEST(ReadSaturatedCount, ReadsLikeDecimalConversion)
{
    struct count_case {
        const char* text;
        bool ok;
        int16_t value;
    };
    const std::vector<count_case> cases = {
        {"12", true, 12},
        {" -3", true, -3},
        {"+7", true, 7},
        {"5abc", true, 5},
        {"abc", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"x5", false, 0},
        {"40000", true, 32767},
        {"-40000", true, -32768},
        {"99999999999999999999", true, 32767},
    };
    for (const auto& c : cases) {
        int16_t v = 0;
        EXPECT_EQ(read_saturated_count(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

struct scan_result {
    uint8_t mono;
    std::string data_file;
    std::string settings_file;
    int16_t ninputs, nhidden, noutputs;
};

// Runs the scan from a clean state and returns copies of what it set, so a later scan can't change
// an earlier result.
scan_result scan(std::vector<std::string> args)
{
    reset_viewer();
    args.insert(args.begin(), "wtbox");
    // Pointers are taken only after the program name has been inserted, because the insertion
    // moves the strings. args must outlive the call, as argv points into it.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    scan_command_line(static_cast<int>(args.size()), argv.data());
    const viewer_command_line& a = viewer.start_args;
    const viewer_weights& w = viewer.weights;
    return {a.mono, a.data_file, a.settings_file, w.ninputs, w.nhidden, w.noutputs};
}

TEST(CommandLine, OptionsAndPositionalArguments)
{
    auto r = scan({"-c", "-fmy.ini", "w.wts", "2", "3", "1"});
    EXPECT_EQ(r.mono, 1);
    EXPECT_EQ(r.settings_file, "my.ini");
    EXPECT_EQ(r.data_file, "w.wts");
    EXPECT_EQ(r.ninputs, 2);
    EXPECT_EQ(r.nhidden, 3);
    EXPECT_EQ(r.noutputs, 1);

    // Unknown options and a lone "-" are passed over without counting as one of the four
    // arguments, so w.wts is still the first of them.
    r = scan({"-C", "-x", "-", "w.wts", "2", "3", "1", "-c", "extra"});
    EXPECT_EQ(r.mono, 0) << "-C is not -c, and a -c after the four arguments is ignored";
    EXPECT_EQ(r.data_file, "w.wts");

    r = scan({"-fa.ini", "-fb.ini", "-f", "w.wts", "2", "3", "1"});
    EXPECT_EQ(r.settings_file, "") << "the last -f wins, an empty one means the default";

    r = scan({"-f", "x.ini", "2", "3", "1", "4"});
    EXPECT_EQ(r.data_file, "x.ini") << "-f does not take the next argument";
    EXPECT_EQ(r.settings_file, "");
    EXPECT_EQ(r.ninputs, 2);
    EXPECT_EQ(r.noutputs, 1);

    // Far longer than usual file names, to show that neither name is cut short.
    const std::string long_name(300, 'n');
    r = scan({"-f" + long_name, long_name + " more", "2", "3", "1"});
    EXPECT_EQ(r.settings_file, long_name);
    EXPECT_EQ(r.data_file, long_name) << "the data file is the first word";
}

TEST(CommandLineDeath, TooFewArgumentsOrNoNumberGiveTheUsage)
{
    // The braces are escaped because the text is used as a regular expression. The anchors added
    // below demand the usage text and nothing else.
    const std::string usage = "Usage:  wtbox \\{-c\\} data inp hidden out\n"
                              " data = data filename,  -c  monochrome display\n"
                              " inp, hidden, out  = number of inputs, hidden, outputs\n";
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-c"}, {"w.wts", "2", "3"}, {"w.wts", "two", "3", "1"}, {"w.wts", "2", "3", "x"},
    };
    // Each scan ends its own child process, so the state in this process is left as it was.
    for (const auto& args : cases)
        EXPECT_EXIT(scan(args), testing::ExitedWithCode(1), "^" + usage + "$");
}

class WeightLoading : public testing::Test {
protected:
    void SetUp() override
    {
        dir = make_scratch_dir();
        reset_viewer();
        viewer.start_args.data_file = dir + "/w.wts";
    }
    void TearDown() override
    {
        reset_viewer();
        remove_scratch_dir(dir);
    }
    // The sizes have to be set before load_weights, which uses them to decide how many numbers
    // belong to each matrix.
    void load(const std::string& text, int16_t ni, int16_t nh, int16_t no)
    {
        write_text_file(viewer.start_args.data_file, text);
        viewer.weights.ninputs = ni;
        viewer.weights.nhidden = nh;
        viewer.weights.noutputs = no;
        load_weights();
    }
    std::string dir;
};

TEST_F(WeightLoading, ReadsBothSectionsInFileOrderAndScales)
{
    load("0.5 -0.25 0.1\r\n0.3 0.2 -0.4\n1.5 -2 0.75 99\n", 2, 2, 1);
    // The first 2 * (2 + 1) = 6 numbers are hidden weights, divided by 0.5 or 0.4 by sign: -0.25 /
    // 0.4 = -0.625. The outputs are scaled apart from them, 0.75 / 1.5 = 0.5, and the 99 left over
    // is ignored.
    const float h[2][3] = {{1, -0.625f, 0.2f}, {0.6f, 0.4f, -1}};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(viewer.weights.hidden_w[j][i], h[j][i]);
    EXPECT_FLOAT_EQ(viewer.weights.out_w[0][0], 1);
    EXPECT_FLOAT_EQ(viewer.weights.out_w[0][1], -1);
    EXPECT_FLOAT_EQ(viewer.weights.out_w[0][2], 0.5f);
}

TEST_F(WeightLoading, ShortFileRepeatsTheLastHiddenNumberAndZeroesOutputs)
{
    load("-1 2", 2, 2, 1);
    // Hidden before scaling: -1 2 2 / 2 2 2, so -1 and then 1 everywhere.
    EXPECT_FLOAT_EQ(viewer.weights.hidden_w[0][0], -1);
    // k counts through the 2 x 3 matrix in file order: k / 3 is the unit and k % 3 the column.
    for (int k = 1; k < 6; ++k)
        EXPECT_FLOAT_EQ(viewer.weights.hidden_w[k / 3][k % 3], 1);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(viewer.weights.out_w[0][j], 0.0f);
}

TEST_F(WeightLoading, UnreadableFirstNumberGivesZeros)
{
    // The x blocks the numbers behind it, so 1 2 3 don't reach either matrix, and scaling an
    // all-zero matrix must leave zeros.
    load("x 1 2 3", 1, 1, 1);
    EXPECT_EQ(viewer.weights.hidden_w[0][0], 0.0f);
    EXPECT_EQ(viewer.weights.hidden_w[0][1], 0.0f);
    EXPECT_EQ(viewer.weights.out_w[0][1], 0.0f);
}

TEST_F(WeightLoading, NoInputsLeavesTheBiasOnly)
{
    // With no inputs each hidden unit takes one number, its bias: 3 / 3 = 1 and -6 / 6 = -1. The
    // output section then starts at the third number, and 1 / 2 = 0.5.
    load("3 -6 1 2", 0, 2, 1);
    EXPECT_FLOAT_EQ(viewer.weights.hidden_w[0][0], 1);
    EXPECT_FLOAT_EQ(viewer.weights.hidden_w[1][0], -1);
    EXPECT_FLOAT_EQ(viewer.weights.out_w[0][0], 0.5f);
    EXPECT_FLOAT_EQ(viewer.weights.out_w[0][1], 1);
}

}  // namespace
