// The digits example: its pattern files hold what they say, and a short run
// of its network loads every pattern, learns, and tests the weights learnt on
// the held-out patterns. The full training run is not repeated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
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

// The run file's counts of patterns for its two runs, as it announces them.
std::vector<int> announced_patterns(const std::string& run_file)
{
    std::istringstream in(run_file);
    int nruns = 0;
    in >> nruns;
    std::vector<int> counts;
    for (int r = 0; r < nruns; ++r) {
        std::string name;
        for (int i = 0; i < 5; ++i)
            in >> name;
        int npatterns = 0;
        double rest = 0;
        in >> npatterns;
        for (int i = 0; i < 6; ++i)
            in >> rest;
        counts.push_back(npatterns);
    }
    return counts;
}

// The training and test files split the original patterns: every line of
// digits.pat in exactly one of them, unchanged, in the original order, and
// the run file announces each file's own count.
TEST(digits_example, training_and_test_files_split_the_patterns)
{
    const std::vector<std::string> all = lines_of(read_text_file(DIGITS + "/digits.pat"));
    const std::vector<std::string> train = lines_of(read_text_file(DIGITS + "/digits-train.pat"));
    const std::vector<std::string> test = lines_of(read_text_file(DIGITS + "/digits-test.pat"));
    ASSERT_EQ(all.size(), 1797u);
    EXPECT_EQ(train.size(), 1437u);
    EXPECT_EQ(test.size(), 360u);

    // Walk the original: each line is the next one of the training or the
    // test file (the original has no two equal lines, so this is exact).
    ASSERT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
    size_t t = 0, h = 0;
    for (size_t p = 0; p < all.size(); ++p) {
        if (t < train.size() && train[t] == all[p])
            ++t;
        else if (h < test.size() && test[h] == all[p])
            ++h;
        else
            FAIL() << "pattern " << p << " is in neither file at its place";
    }
    EXPECT_EQ(t, train.size());
    EXPECT_EQ(h, test.size());

    // Every digit is held out.
    int held_out[10] = {};
    for (const std::string& line : test) {
        std::istringstream values(line);
        double v = 0, tag = 0;
        for (int i = 0; i < 75 && values >> v; ++i)
            tag = v;
        ++held_out[static_cast<int>(tag)];
    }
    for (int d = 0; d < 10; ++d)
        EXPECT_GT(held_out[d], 20) << "digit " << d;

    const std::string runs = read_text_file(DIGITS + "/digits.run");
    EXPECT_NE(runs.find(" digits-train.pat start.wts digits1.wts "), std::string::npos) << runs;
    EXPECT_NE(runs.find(" digits-test.pat digits1.wts "), std::string::npos) << runs;
    EXPECT_EQ(announced_patterns(runs), (std::vector<int>{1437, 360}));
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
// few iterations on the training patterns; then the test run of the weights
// learnt on the held-out patterns.
TEST(digits_example, short_run_learns_and_tests_the_held_out_patterns)
{
    const std::string dir = make_scratch_dir();
    std::filesystem::copy(DIGITS, dir, std::filesystem::copy_options::recursive);
    // The example's own run lines with 20 iterations in place of 3000.
    std::string runs = read_text_file(dir + "/digits.run");
    const auto at = runs.find(" 1437 3000 ");
    ASSERT_NE(at, std::string::npos) << runs;
    runs.replace(at, 11, " 1437 20 ");
    write_text_file(dir + "/short.run", runs);

    const program_run r = run_program(NETTRAIN_PATH, {"-e5", "-d0.0001", "short.run"}, dir, "", {}, "nettrain");
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find("patterns read"), std::string::npos) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("Training...\n"), std::string::npos) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("Testing\n"), std::string::npos) << r.stderr_text;

    const std::vector<double> e = logged_errors(read_text_file(dir + "/err1.out"));
    ASSERT_EQ(e.size(), 4u);  // iterations 0, 5, 10, 15
    for (size_t i = 1; i < e.size(); ++i)
        EXPECT_LT(e[i], e[i - 1]) << "report " << i;
    EXPECT_LT(e.back(), e.front() * 0.5);

    // One result line per pattern of each file, each ending in the tag that
    // the pattern file gives.
    const std::vector<std::string> train_results = lines_of(read_text_file(dir + "/res1.out"));
    const std::vector<std::string> test_results = lines_of(read_text_file(dir + "/res2.out"));
    EXPECT_EQ(train_results.size(), 1437u);
    ASSERT_EQ(test_results.size(), 360u);
    const std::vector<std::string> test_patterns = lines_of(read_text_file(dir + "/digits-test.pat"));
    for (size_t p = 0; p < test_results.size(); ++p) {
        std::istringstream line(test_results[p]);
        std::istringstream pattern(test_patterns[p]);
        double v = 0, result_tag = -1, pattern_tag = -2;
        while (line >> v)
            result_tag = v;
        while (pattern >> v)
            pattern_tag = v;
        ASSERT_EQ(result_tag, pattern_tag) << "held-out pattern " << p;
    }
    // The test run starts from the weights learnt and, with eta and alpha
    // 0, changes none of them.
    EXPECT_EQ(read_text_file(dir + "/digits2.wts"), read_text_file(dir + "/digits1.wts"));
    EXPECT_NE(read_text_file(dir + "/digits1.wts"), read_text_file(dir + "/start.wts"));
    remove_scratch_dir(dir);
}

// The share of result lines whose largest output is the pattern's largest
// target (result lines: the pattern's number, the outputs, the tag).
double accuracy(const std::string& results, const std::string& patterns, int ninputs, int noutputs)
{
    const std::vector<std::string> res = lines_of(results), pat = lines_of(patterns);
    EXPECT_EQ(res.size(), pat.size());
    int correct = 0;
    for (size_t p = 0; p < res.size() && p < pat.size(); ++p) {
        std::istringstream r(res[p]), t(pat[p]);
        std::vector<double> out(noutputs + 1), values(ninputs + noutputs);
        for (double& v : out)
            r >> v;
        for (double& v : values)
            t >> v;
        const auto best_out = std::max_element(out.begin() + 1, out.end()) - (out.begin() + 1);
        const auto best_target = std::max_element(values.begin() + ninputs, values.end()) - (values.begin() + ninputs);
        correct += best_out == best_target;
    }
    return res.empty() ? 0.0 : static_cast<double>(correct) / static_cast<double>(res.size());
}

// The example's run file with another count of iterations and learning
// rate and momentum for its training run, in a copy of the example.
std::string digits_copy_with(const std::string& iterations_eta_alpha)
{
    const std::string dir = make_scratch_dir();
    std::filesystem::copy(DIGITS, dir, std::filesystem::copy_options::recursive);
    std::string runs = read_text_file(dir + "/digits.run");
    const std::string trained = " 1437 3000 64 32 10 0.002 0.5";
    const auto at = runs.find(trained);
    EXPECT_NE(at, std::string::npos) << runs;
    if (at != std::string::npos)
        runs.replace(at, trained.size(), " 1437 " + iterations_eta_alpha);
    write_text_file(dir + "/rule.run", runs);
    return dir;
}

// Adam, with its usual step size and decay, learns the digits in a fifth
// of the example's iterations; its test run (eta 0) moves no weight.
TEST(digits_example, adam_reaches_97_percent_held_out_in_600_iterations)
{
    const std::string dir = digits_copy_with("600 64 32 10 0.01 0.9");
    const program_run r = run_program(NETTRAIN_PATH, {"-radam", "-d0", "rule.run"}, dir, "", {}, "nettrain");
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("Iteration   600/600"), std::string::npos) << r.stderr_text;
    const double held_out =
        accuracy(read_text_file(dir + "/res2.out"), read_text_file(dir + "/digits-test.pat"), 64, 10);
    EXPECT_GE(held_out, 0.97);
    EXPECT_EQ(read_text_file(dir + "/digits2.wts"), read_text_file(dir + "/digits1.wts"));
    remove_scratch_dir(dir);
}

// Every rule and error trains to the same bytes on one thread and on
// several: result, error and weight files and the console.
TEST(digits_example, every_rule_gives_the_same_files_at_every_thread_count)
{
    const char* const rules[][2] = {
        {"-rbp", "-xce"}, {"-radam", "-xmse"}, {"-radam", "-xce"}, {"-rrprop", "-xmse"}, {"-rrprop", "-xce"}};
    for (const auto& rule : rules) {
        std::string first_dir;
        for (const char* threads : {"1", "4"}) {
            const std::string dir = digits_copy_with("30 64 32 10 0.01 0.9");
            const program_run r = run_program(NETTRAIN_PATH, {rule[0], rule[1], "-e7", "-d0", "rule.run"}, dir, "",
                                              {{"OMP_NUM_THREADS", threads}}, "nettrain");
            ASSERT_EQ(r.status, 0) << r.stderr_text;
            write_text_file(dir + "/console", r.stderr_text);
            if (first_dir.empty()) {
                first_dir = dir;
                continue;
            }
            for (const char* name : {"console", "res1.out", "err1.out", "digits1.wts", "res2.out", "digits2.wts"})
                EXPECT_EQ(read_text_file(dir + "/" + name), read_text_file(first_dir + "/" + name))
                    << rule[0] << " " << rule[1] << ": " << name;
            EXPECT_NE(read_text_file(dir + "/digits1.wts"), read_text_file(dir + "/start.wts"));
            remove_scratch_dir(dir);
        }
        remove_scratch_dir(first_dir);
    }
}

}  // namespace
