// The score's pieces in-process: the class of a row of values, the counts
// over hand-made patterns, and the reading of result tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "result_file.h"
#include "score.h"
#include "test_network.h"

namespace {

// Equality can't find this value, since NaN compares unequal even to itself; the checks below go
// through std::isnan or expect CLASS_NONE.
const float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();

// The row's length is the number of output units, and expected is the index of the winning unit or
// CLASS_NONE. A row of one unit has no rival to beat, so its expected value is 1 or 0 instead,
// split at one half.
struct class_case {
    const char* name;
    std::vector<float> values;
    int expected;
};

TEST(score_class, largest_unit_alone_or_none)
{
    // NaN is tried both first and in a later place: every ordered comparison with NaN is false, so
    // a plain search for the largest would give an answer that depends on where the NaN stands.
    const class_case cases[] = {
        {"first largest", {0.9f, 0.1f, 0.2f}, 0},
        {"last largest", {0.1f, 0.2f, 0.3f}, 2},
        {"two largest tie", {0.3f, 0.3f, 0.1f}, CLASS_NONE},
        {"tie behind the largest does not matter", {0.1f, 0.1f, 0.8f}, 2},
        {"all equal", {0.0f, 0.0f, 0.0f}, CLASS_NONE},
        {"a NaN anywhere", {0.9f, NAN_VALUE, 0.1f}, CLASS_NONE},
        {"a NaN first", {NAN_VALUE, 0.9f, 0.1f}, CLASS_NONE},
        {"negative values", {-3.0f, -1.0f, -2.0f}, 1},
        {"one unit at one half", {0.5f}, 1},
        {"one unit just below one half", {0.4999999f}, 0},
        {"one unit NaN", {NAN_VALUE}, CLASS_NONE},
    };
    for (const class_case& c : cases)
        EXPECT_EQ(class_of(c.values.data(), static_cast<int>(c.values.size())), c.expected) << c.name;
}

// Fills a network's targets and outputs, one row per pattern.
network scored_network(const std::vector<std::vector<float>>& targets, const std::vector<std::vector<float>>& outputs)
{
    // The width of the output layer comes from the first row, so targets must not be empty, and
    // outputs needs a value for every target. The tags are not set here. The caller releases the
    // network with free_network.
    network n = make_network(static_cast<int>(targets.size()), 1, 1, static_cast<int>(targets[0].size()));
    for (size_t p = 0; p < targets.size(); ++p)
        for (size_t k = 0; k < targets[p].size(); ++k) {
            n.target[p][k] = targets[p][k];
            n.out_act[p][k] = outputs[p][k];
        }
    return n;
}

// Five patterns of three outputs, counted by hand: 0 right, 1 right, 2 a tie
// of outputs 0 and 1, 3 answered 2 for 1, 4 right, 5 without a largest
// target (answered 0): 3 of 6 right.
TEST(score_counts, hand_counted_table_with_ties)
{
    // In the flat matrix checked below, a pattern counts at row * 4 + column, with index 3 for
    // none. Pattern 3 (target 1, answer 2) lands at 6, pattern 2 (target 2, a tie) at 11 and
    // pattern 5 (no target, answer 0) at 12; the last is not counted as right.
    network n = scored_network(
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}},
        {{0.9f, 0.1f, 0}, {0.2f, 0.7f, 0.1f}, {0.3f, 0.3f, 0.1f}, {0.1f, 0.2f, 0.8f}, {0, 0, 0.6f}, {0.5f, 0, 0}});
    score s;
    score_network(n, s);
    EXPECT_EQ(s.npatterns, 6);
    EXPECT_EQ(s.correct, 3);
    EXPECT_EQ(s.nclasses, 3);
    // rows: target 0, 1, 2, none; columns: output 0, 1, 2, none
    EXPECT_EQ(s.confusion, (std::vector<int>{1, 0, 0, 0, /**/ 0, 1, 1, 0, /**/ 0, 0, 1, 1, /**/ 1, 0, 0, 0}));
    // squared differences 0.02 + 0.14 + 0.99 + 1.29 + 0.16 + 0.25 over 18
    EXPECT_NEAR(s.mean_squared_error, 2.85 / 18, 1e-7);

    // open_memstream sets text and size reliably only once the stream is flushed or closed, so
    // fclose must come before the comparison. The buffer then belongs to the test, which frees it.
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    print_score(out, s);
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), "6 patterns, 3 correct (50.00 %), mean squared error 0.158333\n"
                                       "rows: largest target, columns: largest output\n"
                                       "           0     1     2  none\n"
                                       "     0     1     0     0     0\n"
                                       "     1     0     1     1     0\n"
                                       "     2     0     0     1     1\n"
                                       "  none     1     0     0     0\n");
    std::free(text);
    free_network(n);
}

TEST(score_counts, a_large_output_layer_has_no_matrix)
{
    // One unit more than the matrix allows. The matrix stays empty, but the count of right answers
    // must still be made.
    std::vector<float> one_hot(MAX_CONFUSION_UNITS + 1, 0.0f);
    one_hot[3] = 1.0f;
    network n = scored_network({one_hot}, {one_hot});
    score s;
    score_network(n, s);
    EXPECT_EQ(s.correct, 1);
    EXPECT_TRUE(s.confusion.empty());
    free_network(n);
}

struct reading_case {
    const char* name;
    std::string text;
    int noutputs;
    int max_results;
    int count;
    result_stop stop;
    std::vector<float> outputs;
    std::vector<float> tags;
};

TEST(result_reading, reads_what_the_writer_writes_and_says_where_it_stopped)
{
    // The last two cases differ only in max_results: with two results in the text, a limit of 1
    // stops with RESULTS_TOO_MANY, while a limit of 2 must still report RESULTS_END.
    const reading_case cases[] = {
        {"empty", "", 2, 10, 0, RESULTS_END, {}, {}},
        {"white space only", " \n\n", 2, 10, 0, RESULTS_END, {}, {}},
        {"two lines",
         "0    0.100000 0.900000  7     \n1    0.250000 0.500000  -3    \n",
         2,
         10,
         2,
         RESULTS_END,
         {0.1f, 0.9f, 0.25f, 0.5f},
         {7, -3}},
        {"nan outputs", "0    nan -nan  1     \n", 2, 10, 1, RESULTS_END, {NAN_VALUE, NAN_VALUE}, {1}},
        {"cut in the outputs", "0    0.1 0.2  1\n1    0.3", 2, 10, 1, RESULTS_BROKEN, {0.1f, 0.2f}, {1}},
        {"cut before the tag", "0    0.1 0.2", 2, 10, 0, RESULTS_BROKEN, {}, {}},
        {"a word in the outputs", "0    0.1 x  1\n", 2, 10, 0, RESULTS_BROKEN, {}, {}},
        // Result 0 seems whole (its tag taken from the next line); the next
        // number is an output.
        {"fewer outputs than said", "0    0.1  4\n1    0.2  5\n", 2, 10, 1, RESULTS_MISNUMBERED, {0.1f, 4}, {1}},
        {"more outputs than said", "0    0.1 0.2 0.3  4\n", 2, 10, 1, RESULTS_MISNUMBERED, {0.1f, 0.2f}, {0.3f}},
        {"a number out of order", "0  0.5  1\n2  0.5  1\n", 1, 10, 1, RESULTS_MISNUMBERED, {0.5f}, {1}},
        {"more than asked for", "0  0.5  1\n1  0.5  1\n", 1, 1, 1, RESULTS_TOO_MANY, {0.5f}, {1}},
        {"exactly as many as asked for", "0  0.5  1\n1  0.5  1\n", 1, 2, 2, RESULTS_END, {0.5f, 0.5f}, {1, 1}},
    };
    for (const reading_case& c : cases) {
        std::FILE* f = text_file(c.text);
        result_table t;
        read_result_file(f, c.noutputs, c.max_results, t);
        std::fclose(f);
        EXPECT_EQ(t.count, c.count) << c.name;
        EXPECT_EQ(t.stop, c.stop) << c.name;
        // Fatal, because the loop below indexes t.outputs by the expected size.
        ASSERT_EQ(t.outputs.size(), c.outputs.size()) << c.name;
        for (size_t i = 0; i < c.outputs.size(); ++i) {
            if (std::isnan(c.outputs[i]))
                EXPECT_TRUE(std::isnan(t.outputs[i])) << c.name;
            else
                EXPECT_EQ(t.outputs[i], c.outputs[i]) << c.name << " value " << i;
        }
        // Whole vectors can be compared here because no case expects a NaN tag.
        EXPECT_EQ(t.tags, c.tags) << c.name;
    }
}

// The reader takes back exactly what the writer wrote, to six decimals.
TEST(result_reading, round_trip_through_the_writer)
{
    network n = make_network(3, 1, 1, 2);
    // No value has more than six decimals, so the writer's "%f" drops nothing that the comparison
    // would notice.
    const float outputs[3][2] = {{0.123456f, 1.0f}, {0.0f, 0.5f}, {0.999999f, 0.000001f}};
    for (int p = 0; p < 3; ++p) {
        n.out_act[p][0] = outputs[p][0];
        n.out_act[p][1] = outputs[p][1];
        // Tags 0, 10 and 20 are whole numbers because the writer prints tags without decimals;
        // that lets them be compared exactly below.
        n.pattern_tag[p] = static_cast<float>(10 * p);
    }
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(write_result_file(f, n));
    // Besides going back to the start, this is the repositioning that C requires between writing
    // and reading on one stream.
    std::rewind(f);
    result_table t;
    // The limit of 100 is well above the three results, so the reading ends at the end of the file
    // and not at the limit.
    read_result_file(f, 2, 100, t);
    std::fclose(f);
    ASSERT_EQ(t.count, 3);
    EXPECT_EQ(t.stop, RESULTS_END);
    for (int p = 0; p < 3; ++p) {
        // Row p starts at 2 * p in the flat table: result 2 has its outputs at 4 and 5.
        EXPECT_FLOAT_EQ(t.outputs[2 * p], outputs[p][0]);
        EXPECT_FLOAT_EQ(t.outputs[2 * p + 1], outputs[p][1]);
        EXPECT_EQ(t.tags[p], 10.0f * p);
    }
    free_network(n);
}

}  // namespace
