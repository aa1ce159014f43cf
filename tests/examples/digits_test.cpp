// The digits example: its pattern file holds what it says, and a short run of
// its network loads every pattern and learns. The full training run takes
// about a minute and is not repeated here.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

const std::string DIGITS = std::string(EXAMPLES_DIR) + "/digits";

TEST(digits_example, pattern_file_holds_1797_scaled_one_hot_patterns)
{
    std::istringstream file(read_text_file(DIGITS + "/digits.pat"));
    std::string line;
    int patterns = 0;
    int per_digit[10] = {};
    while (std::getline(file, line)) {
        std::istringstream values(line);
        std::vector<double> v;
        for (double x; values >> x;)
            v.push_back(x);
        ASSERT_EQ(v.size(), 75u) << "pattern " << patterns;
        for (int i = 0; i < 64; ++i) {
            ASSERT_GE(v[i], 0.0) << "pattern " << patterns;
            ASSERT_LE(v[i], 1.0) << "pattern " << patterns;
            // pixel counts 0..16, divided by 16
            ASSERT_EQ(v[i] * 16, static_cast<int>(v[i] * 16)) << "pattern " << patterns;
        }
        const double tag = v[74];
        ASSERT_EQ(tag, static_cast<int>(tag));
        ASSERT_GE(tag, 0);
        ASSERT_LE(tag, 9);
        for (int k = 0; k < 10; ++k)
            ASSERT_EQ(v[64 + k], k == tag ? 1.0 : 0.0) << "pattern " << patterns << " output " << k;
        ++per_digit[static_cast<int>(tag)];
        ++patterns;
    }
    EXPECT_EQ(patterns, 1797);
    for (int d = 0; d < 10; ++d)
        EXPECT_GT(per_digit[d], 170) << "digit " << d;
}

// The logged errors of an error file, in order (the final line excluded).
std::vector<double> logged_errors(const std::string& text)
{
    std::istringstream in(text);
    std::vector<double> e;
    std::string line;
    while (std::getline(in, line) && !line.empty()) {
        std::istringstream f(line);
        int iteration = 0;
        double error = 0;
        f >> iteration >> error;
        e.push_back(error);
    }
    return e;
}

// The example's own start weights and its learning rate and momentum, for a
// few iterations; then a test run of the weights learnt.
TEST(digits_example, short_run_loads_every_pattern_and_the_error_falls)
{
    const std::string dir = make_scratch_dir();
    std::filesystem::copy(DIGITS, dir, std::filesystem::copy_options::recursive);
    // The example's own run lines with 20 iterations in place of 2000.
    std::string runs = read_text_file(dir + "/digits.run");
    const auto at = runs.find(" 1797 2000 ");
    ASSERT_NE(at, std::string::npos) << runs;
    runs.replace(at, 11, " 1797 20 ");
    write_text_file(dir + "/short.run", runs);

    const program_run r = run_program(NETTRAIN_PATH, {"-e5", "-d0.0001", "short.run"}, dir, "", {}, "nettrain");
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find("patterns read"), std::string::npos) << r.stderr_text;

    const std::vector<double> e = logged_errors(read_text_file(dir + "/err1.out"));
    ASSERT_EQ(e.size(), 4u);  // iterations 0, 5, 10, 15
    for (size_t i = 1; i < e.size(); ++i)
        EXPECT_LT(e[i], e[i - 1]) << "report " << i;
    EXPECT_LT(e.back(), e.front() * 0.5);

    // The test run: one result line per pattern, each ending in its tag.
    std::istringstream results(read_text_file(dir + "/res2.out"));
    std::string line;
    int lines = 0;
    while (std::getline(results, line))
        ++lines;
    EXPECT_EQ(lines, 1797);
    remove_scratch_dir(dir);
}

} // namespace
