// Numeric targets from end to end: netprep --regression's files (the
// split, the targets' scaling, prep.txt), a training as it prints it,
// netscore's error in the target's units and netpredict's values in them;
// the notice that points a label of many numbers to --regression.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// The program runs with dir as its working directory, so names such as d.csv and out in the
// arguments are relative to the scratch directory.
program_run netprep(const std::vector<std::string>& args, const std::string& dir)
{
    return run_program(NETPREP_PATH, args, dir, "", {}, "netprep");
}

// y = 100 + 50 a - 30 b + a small wobble, for 200 rows; a and b from a
// fixed sequence, c a column that does not matter.
std::string smooth_data(int rows)
{
    std::string csv = "a,b,c,y\n";
    for (int i = 0; i < rows; ++i) {
        // Both stay in 0 ... 1 without a random generator, so each run of the test sees the same
        // data. Row i = 1 has a = 0.6180, b = 0.4142 and y = 100 + 30.902 - 12.426 + 1.683,
        // written as 120.158.
        const double a = std::fmod(i * 0.618034, 1.0), b = std::fmod(i * 0.414214, 1.0);
        const double y = 100.0 + 50.0 * a - 30.0 * b + 2.0 * std::sin(i);
        char line[128];
        std::snprintf(line, sizeof line, "%.4f,%.4f,%d,%.3f\n", a, b, i % 3, y);
        csv += line;
    }
    return csv;
}

// A plain split at commas, with no handling of quotes. An empty cell at the end of the line is
// lost: "1,2," gives two cells, not three.
std::vector<std::string> cells_of(const std::string& line)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');)
        cells.push_back(cell);
    return cells;
}

// The words of prep.txt's line that begins with key and a blank.
std::vector<std::string> prep_line(const std::string& prep, const std::string& key)
{
    // The blank after the key keeps "target" from matching the "target-range" line. The first
    // match wins, and the words returned include the key, so the values start at index 1.
    for (const std::string& line : lines_of(prep))
        if (line.rfind(key + " ", 0) == 0)
            return words_of(line);
    // An empty result means that no such line exists; the test relies on this to show that a
    // numeric target leaves no label or class lines.
    return {};
}

// The steps build on each other: netprep writes out/, nettrain runs in it, and netscore and
// netpredict then read what the training left. The score is checked by computing it a second time
// from the predictions, so the two programs are held to each other as well as to the data.
TEST(netprep_regression, files_training_score_and_predictions)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/d.csv", smooth_data(200));
    const program_run r = netprep({"--regression", "d.csv", "out"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    // The 40 held-out patterns are 0.2 of the 200 rows; the other 160 train.
    EXPECT_EQ(r.stdout_text, "d.csv: 200 rows, 3 input columns, numeric target y scaled into 0.1..0.9\n"
                             "out/train.pat: 160 training patterns; out/test.pat: 40 held out (seed 1)\n"
                             "out/start.wts: a 3-16-1 network (netinit -s1 3 16 1)\n"
                             "out/train.run: at most 10000 iterations, eta 0.03125, alpha 0.9, then a test on "
                             "test.pat\n"
                             "Next:\n"
                             "    cd out\n"
                             "    nettrain -d0 train.run\n"
                             "    netscore -cprep.txt res2.out test.pat 3 1\n");
    const std::string prep = read_text_file(dir + "/out/prep.txt");
    EXPECT_EQ(prep_line(prep, "outputs"), (std::vector<std::string>{"outputs", "1"}));
    EXPECT_EQ(prep_line(prep, "target-range"), (std::vector<std::string>{"target-range", "0.1", "0.9"}));
    EXPECT_TRUE(prep_line(prep, "label").empty()) << prep;
    EXPECT_TRUE(prep_line(prep, "class").empty()) << prep;
    const std::vector<std::string> t = prep_line(prep, "target");
    // The five words are the key, the column's number counted from 1, its quoted name, and the low
    // and high ends of the range used for scaling.
    ASSERT_EQ(t.size(), 5u) << prep;
    EXPECT_EQ(t[1], "4");
    EXPECT_EQ(t[2], "\"y\"");
    const double lo = std::stod(t[3]), hi = std::stod(t[4]);

    // Every row once; the targets scaled by the training rows' range, the
    // held-out ones not held to it.
    const std::vector<std::string> csv = lines_of(read_text_file(dir + "/d.csv"));
    // Start values beyond any y in the data, so the first training row replaces both.
    double seen_lo = 1e300, seen_hi = -1e300;
    std::set<int> tags;
    for (const char* part : {"train", "test"})
        for (const std::string& line : lines_of(read_text_file(dir + "/out/" + part + ".pat"))) {
            // Three inputs, then the scaled target at index 3 and the row's tag at index 4.
            const std::vector<std::string> w = words_of(line);
            ASSERT_EQ(w.size(), 5u) << line;
            const int tag = std::stoi(w[4]);
            // The insertion fails on a tag seen before, in the same file or the other one. With
            // the count of 200 below, this shows that the two files share no row and lose none.
            EXPECT_TRUE(tags.insert(tag).second);
            const double y = std::stod(cells_of(csv[static_cast<std::size_t>(tag - 1)])[3]);
            // y = lo becomes 0.1, the middle of the range 0.5 and y = hi 0.9. A held-out y outside
            // lo ... hi must follow the same line beyond 0.1 or 0.9, not be cut off there.
            EXPECT_NEAR(std::stod(w[3]), 0.1 + (y - lo) / (hi - lo) * 0.8, 1e-6) << line;
            if (std::string(part) == "train") {
                seen_lo = std::min(seen_lo, y);
                seen_hi = std::max(seen_hi, y);
            }
        }
    EXPECT_EQ(tags.size(), 200u);
    // Compared exactly, so the range in prep.txt must be written with enough digits to read back
    // as the same number as the CSV's text.
    EXPECT_EQ(seen_lo, lo);
    EXPECT_EQ(seen_hi, hi);

    // The training as printed; netscore in the target's units.
    const std::string out = dir + "/out";
    // Run inside out, as the printed steps say with their "cd out".
    const program_run tr = run_program(NETTRAIN_PATH, {"-d0", "train.run"}, out, "", {}, "nettrain");
    ASSERT_EQ(tr.status, 0) << tr.stderr_text;
    const program_run s =
        run_program(NETSCORE_PATH, {"-cprep.txt", "res2.out", "test.pat", "3", "1"}, out, "", {}, "netscore");
    ASSERT_EQ(s.status, 0) << s.stderr_text;
    const std::vector<std::string> score = lines_of(s.stdout_text);
    // A summary line, the column heads and one line for the single target.
    ASSERT_EQ(score.size(), 3u) << s.stdout_text;
    EXPECT_EQ(score[0].rfind("40 patterns, the numeric target in its units, mean squared error ", 0), 0u);
    EXPECT_EQ(score[1], "target          RMSE           MAE        R²");
    const std::vector<std::string> e = words_of(score[2]);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0], "y");

    // The same figures worked out from netpredict's values, which are the
    // test run's outputs in the target's units.
    const program_run p =
        run_program(NETPREDICT_PATH, {"out/prep.txt", "out/train1.wts", "d.csv"}, dir, "", {}, "netpredict");
    ASSERT_EQ(p.status, 0) << p.stderr_text;
    const std::vector<std::string> pred = lines_of(p.stdout_text);
    // All 200 rows are predicted, training and held-out alike, plus the header line.
    ASSERT_EQ(pred.size(), 201u);
    EXPECT_EQ(pred[0], "row,y");
    std::map<int, double> predicted;
    for (std::size_t i = 1; i < pred.size(); ++i) {
        const std::vector<std::string> c = cells_of(pred[i]);
        ASSERT_EQ(c.size(), 2u) << pred[i];
        // Keyed by the row number netpredict prints, which counts like the tags, so a result
        // line's tag finds its prediction directly.
        predicted[std::stoi(c[0])] = std::stod(c[1]);
    }
    double squares = 0.0, absolute = 0.0, mean = 0.0, spread = 0.0;
    std::vector<double> ys;
    // This file covers only the held-out rows, so the sums below leave out the training rows
    // although predictions exist for them.
    for (const std::string& line : lines_of(read_text_file(out + "/res2.out"))) {
        const std::vector<std::string> w = words_of(line);
        ASSERT_EQ(w.size(), 3u) << line;
        const int row = std::stoi(w[2]);
        // The inverse of the scaling: an output of 0.1 gives lo, 0.5 the middle of the range and
        // 0.9 hi.
        const double from_result = lo + (std::stod(w[1]) - 0.1) / 0.8 * (hi - lo);
        // The result's six decimals, and netpredict's seven digits.
        EXPECT_NEAR(predicted.at(row), from_result, 1e-6 * (hi - lo) + 1e-6 * std::fabs(from_result)) << "row " << row;
        const double y = std::stod(cells_of(csv[static_cast<std::size_t>(row - 1)])[3]);
        squares += (predicted.at(row) - y) * (predicted.at(row) - y);
        absolute += std::fabs(predicted.at(row) - y);
        ys.push_back(y);
        mean += y;
    }
    ASSERT_EQ(ys.size(), 40u);
    mean /= 40.0;
    // The spread needs the finished mean, hence a second pass over the kept targets. It is the
    // squared error of always answering the mean, against which R² measures the network.
    for (const double y : ys)
        spread += (y - mean) * (y - mean);
    // RMSE, MAE and R² in the order of the column heads.
    EXPECT_NEAR(std::stod(e[1]), std::sqrt(squares / 40.0), 1e-3);
    EXPECT_NEAR(std::stod(e[2]), absolute / 40.0, 1e-3);
    EXPECT_NEAR(std::stod(e[3]), 1.0 - squares / spread, 1e-4);
    EXPECT_GT(std::stod(e[3]), 0.9) << "a smooth function of two inputs is learnt";

    // netprep -p gives the rows the lines they have.
    const program_run again = netprep({"-pout/prep.txt", "d.csv", "all.pat"}, dir);
    ASSERT_EQ(again.status, 0) << again.stderr_text;
    EXPECT_EQ(again.stdout_text, "all.pat: 200 patterns of 3 inputs and 1 targets, prepared as out/prep.txt says\n");
    // Whole lines by their last word, the tag, because all.pat and test.pat need not hold the rows
    // in the same order.
    std::map<std::string, std::string> by_tag;
    for (const std::string& line : lines_of(read_text_file(dir + "/all.pat")))
        by_tag[words_of(line).back()] = line;
    // Compared as text, so the saved ranges must reproduce each number to the last digit. A tag
    // absent from all.pat yields an empty string and fails too.
    for (const std::string& line : lines_of(read_text_file(out + "/test.pat")))
        EXPECT_EQ(by_tag[words_of(line).back()], line);
    remove_scratch_dir(dir);
}

// Two targets by -l, a column left out, the first column a target.
TEST(netprep_regression, several_targets)
{
    const std::string dir = make_scratch_dir();
    std::string csv = "u,x,id,v\n";
    for (int i = 0; i < 50; ++i)
        csv += std::to_string(i * 2) + "," + std::to_string(i) + "," + std::to_string(1000 + i) + "," +
               std::to_string(7 - i) + "\n";
    write_text_file(dir + "/d.csv", csv);
    // The targets are given once by name, attached to the option, and once by number as a separate
    // argument. They keep the order of the options, v before u, although u is the earlier column.
    const program_run r = netprep({"--regression", "-lv", "-l", "1", "-xid", "-t0.1", "d.csv", "out"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(lines_of(r.stdout_text)[0], "d.csv: 50 rows, 1 input columns, numeric targets v, u scaled into 0.1..0.9");
    const std::string prep = read_text_file(dir + "/out/prep.txt");
    // The 2 is x's column in the CSV file, not its place among the inputs, of which it is the only
    // one.
    EXPECT_NE(prep.find("inputs 1\ninput 2 \"x\" "), std::string::npos) << prep;
    EXPECT_NE(prep.find("outputs 2\n"), std::string::npos) << prep;
    EXPECT_NE(prep.find("\ntarget 4 \"v\" "), std::string::npos) << prep;
    EXPECT_NE(prep.find("\ntarget 1 \"u\" "), std::string::npos) << prep;
    // -t0.1 of 50 rows.
    EXPECT_EQ(lines_of(read_text_file(dir + "/out/test.pat")).size(), 5u);
    // One input, two targets and the tag.
    for (const std::string& line : lines_of(read_text_file(dir + "/out/train.pat")))
        ASSERT_EQ(words_of(line).size(), 4u) << line;
    // netpredict writes a column per target, named by it.
    const program_run p =
        run_program(NETPREDICT_PATH, {"out/prep.txt", "out/start.wts", "d.csv"}, dir, "", {}, "netpredict");
    ASSERT_EQ(p.status, 0) << p.stderr_text;
    // The weights are the untrained start.wts, so only the shape of the output is tested here, not
    // its values.
    EXPECT_EQ(lines_of(p.stdout_text)[0], "row,v,u");
    EXPECT_EQ(lines_of(p.stdout_text).size(), 51u);
    remove_scratch_dir(dir);
}

// One command line that netprep must reject. The name becomes part of the test's name, and the
// options go before "d.csv out".
struct refusal {
    std::string name;
    std::string csv;
    std::vector<std::string> options;
    std::string message;
};

// GoogleTest calls this to show a parameter; without it a failure would print the struct's raw
// bytes.
void PrintTo(const refusal& c, std::ostream* os)
{
    *os << c.name;
}

class netprep_regression_refuses : public testing::TestWithParam<refusal> {};

TEST_P(netprep_regression_refuses, with_its_message)
{
    const refusal& c = GetParam();
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/d.csv", c.csv);
    std::vector<std::string> args = c.options;
    args.push_back("d.csv");
    args.push_back("out");
    const program_run r = netprep(args, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, c.message);
    // A refused call must not leave an output directory behind.
    EXPECT_FALSE(file_exists(dir + "/out"));
    remove_scratch_dir(dir);
}

std::vector<refusal> refusals()
{
    // Three good rows below the header, so a row added by a case is row 5 in the messages. With no
    // -l the last column, y, is the target; -ly and -l3 both mean it, which is why the pair counts
    // as given twice.
    const std::string rows = "a,b,y\n1,2,3\n4,5,6\n7,8,9\n";
    return {
        {"target_not_a_number",
         rows + "1,2,high\n",
         {"--regression"},
         "netprep: d.csv: row 5, column 3 (y): \"high\" is not a number\n"},
        {"target_missing",
         rows + "1,2,\n",
         {"--regression"},
         "netprep: d.csv: row 5, column 3 (y): an empty cell (--missing=drop drops the rows that have one)\n"},
        {"target_twice", rows, {"--regression", "-ly", "-l3"}, "netprep: -l3: that target column is given twice\n"},
        {"target_left_out", rows, {"--regression", "-xy"}, "netprep: -xy: that is a target column\n"},
        {"only_targets",
         rows,
         {"--regression", "-la", "-lb", "-ly"},
         "netprep: d.csv: no input columns besides the target columns\n"},
        {"with_p",
         rows,
         {"--regression", "-pprep.txt"},
         "netprep: --regression has no meaning with -p: prep.txt says what was chosen\n"},
    };
}

// The suffix comes from the case's name, which must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(cases, netprep_regression_refuses, testing::ValuesIn(refusals()),
                         [](const auto& info) { return info.param.name; });

// A label of many distinct numbers prepared as classes: a notice naming
// --regression, before what follows from it; a label of few numbers, or
// many words, gets none.
TEST(netprep_regression, notice_for_a_numeric_label_of_many_values)
{
    const std::string dir = make_scratch_dir();
    std::string many = "x,price\n", few = "x,grade\n", words = "x,name\n", small = "x,y\n";
    for (int i = 0; i < 10; ++i)
        small += std::to_string(i) + "," + std::to_string(i * 7) + "\n";
    write_text_file(dir + "/small.csv", small);
    for (int i = 0; i < 300; ++i) {
        // 1000.5, 1003.5 and so on: no value repeats, so each row would be a class of its own.
        many += std::to_string(i) + "," + std::to_string(1000 + i * 3) + ".5\n";
        // 23 distinct numbers in 300 rows, few enough to pass as classes.
        few += std::to_string(i) + "," + std::to_string(i % 23) + "\n";
        // 60 distinct words, more than the 23 grades, so this file shows that words draw no notice
        // even when there are many.
        words += std::to_string(i) + ",n" + std::to_string(i % 60) + "\n";
    }
    write_text_file(dir + "/many.csv", many);
    write_text_file(dir + "/few.csv", few);
    write_text_file(dir + "/words.csv", words);
    program_run r = netprep({"many.csv", "out"}, dir);
    // With one row per class and each class keeping one for training, nothing is left to hold out,
    // so the run fails. The notice has to come first, since it explains that error.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netprep: many.csv: the label column price holds 300 distinct numbers in 300 rows, each "
                             "taken as a class; --regression takes them as a numeric target\n"
                             "netprep: many.csv: -t0.2 of 300 rows holds out no row (each class keeps one for "
                             "training)\n");
    // Ten values in ten rows are not many.
    r = netprep({"small.csv", "out0"}, dir);
    // Only the absence of the notice is tested; the exit status of this run is left open.
    EXPECT_EQ(r.stderr_text.find("regression"), std::string::npos) << r.stderr_text;
    r = netprep({"few.csv", "out"}, dir);
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "");
    r = netprep({"words.csv", "out2"}, dir);
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "");
    r = netprep({"--regression", "many.csv", "out3"}, dir);
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    // The same file with the option given: it now succeeds, and a notice recommending the option
    // would be pointless.
    EXPECT_EQ(r.stderr_text.find("regression"), std::string::npos) << r.stderr_text;
    remove_scratch_dir(dir);
}

}  // namespace
