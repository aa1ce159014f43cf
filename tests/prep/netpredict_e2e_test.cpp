// netpredict run as a user runs it: the iris example trained as netprep
// prints it, then every row of the CSV file predicted and the held-out rows
// compared with nettrain's own test run; rows that cannot be read; the
// output file replaced whole; more rows than a training run takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

const std::string IRIS = std::string(EXAMPLES_DIR) + "/iris/iris.csv";

program_run netpredict(const std::vector<std::string>& args, const std::string& dir)
{
    return run_program(NETPREDICT_PATH, args, dir, "", {}, "netpredict");
}

// The cells of a CSV line without quotes (the tests' lines have none).
std::vector<std::string> cells_of(const std::string& line)
{
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');)
        cells.push_back(cell);
    return cells;
}

// The iris example prepared (seed 3) and trained as netprep's next
// commands say, in dir/iris; trained once for the whole suite.
class trained_iris : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = make_scratch_dir();
        fs::copy_file(IRIS, dir_ + "/iris.csv");
        const program_run p = run_program(NETPREP_PATH, {"-s3", "iris.csv", "iris"}, dir_, "", {}, "netprep");
        ASSERT_EQ(p.status, 0) << p.stderr_text;
        const program_run t = run_program(NETTRAIN_PATH, {"-d0.0044", "train.run"}, dir_ + "/iris", "", {}, "nettrain");
        ASSERT_EQ(t.status, 0) << t.stderr_text;
    }
    static void TearDownTestSuite() { remove_scratch_dir(dir_); }
    static std::string dir_;
};

std::string trained_iris::dir_;

// Every held-out row: netpredict's outputs are the test run's, to the
// result file's six decimals, and its class the one the largest of them
// names; the training rows are predicted too, in the file's order.
TEST_F(trained_iris, predictions_are_the_test_runs_outputs_row_for_row)
{
    const program_run r = netpredict({"iris/prep.txt", "iris/train1.wts", "iris.csv"}, dir_);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "");
    const std::vector<std::string> lines = lines_of(r.stdout_text);
    ASSERT_EQ(lines.size(), 151u);
    EXPECT_EQ(lines[0], "row,class,output,setosa,versicolor,virginica");
    std::map<std::string, std::vector<std::string>> by_row;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> c = cells_of(lines[i]);
        ASSERT_EQ(c.size(), 6u) << lines[i];
        EXPECT_EQ(c[0], std::to_string(i + 1)) << "rows in the file's order, the header row 1";
        by_row[c[0]] = c;
    }
    const std::vector<std::string> species = {"setosa", "versicolor", "virginica"};
    const std::vector<std::string> result = lines_of(read_text_file(dir_ + "/iris/res2.out"));
    ASSERT_EQ(result.size(), 30u);
    for (const std::string& line : result) {
        // "pattern  output output output  row".
        const std::vector<std::string> w = words_of(line);
        ASSERT_EQ(w.size(), 5u) << line;
        const std::vector<std::string>& c = by_row.at(w[4]);
        std::size_t best = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(c[3 + k], w[1 + k]) << "row " << w[4] << " output " << k;
            if (std::stod(w[1 + k]) > std::stod(w[1 + best]))
                best = k;
        }
        EXPECT_EQ(c[1], species[best]) << "row " << w[4];
        EXPECT_EQ(c[2], w[1 + best]) << "row " << w[4];
    }
}

// New rows with the columns in another order, one more and no label; a
// value beyond the training range is held to it as netprep -p holds it.
TEST_F(trained_iris, new_rows_found_by_column_name)
{
    const program_run all = netpredict({"iris/prep.txt", "iris/train1.wts", "iris.csv"}, dir_);
    ASSERT_EQ(all.status, 0) << all.stderr_text;
    const std::vector<std::string> want = lines_of(all.stdout_text);
    write_text_file(dir_ + "/new.csv", "petal width (cm),id,sepal width (cm),petal length (cm),sepal length (cm)\n"
                                       "0.2,a,3.5,1.4,5.1\n\n1.8,b,3.0,5.1,5.9\n");
    const program_run r = netpredict({"iris/prep.txt", "iris/train1.wts", "new.csv"}, dir_);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    const std::vector<std::string> lines = lines_of(r.stdout_text);
    ASSERT_EQ(lines.size(), 3u) << r.stdout_text;
    // iris.csv's rows 2 and 151 hold these values; the blank line counts.
    EXPECT_EQ(lines[1], want[1]);
    EXPECT_EQ(lines[2], "4" + want[150].substr(want[150].find(',')));
}

struct bad_row_case {
    std::string name;
    std::string csv;
    std::string message;
};

void PrintTo(const bad_row_case& c, std::ostream* os)
{
    *os << c.name;
}

const std::string HEADER = "sepal length (cm),sepal width (cm),petal length (cm),petal width (cm)\n";
const std::string GOOD = "5.1,3.5,1.4,0.2\n";

std::vector<bad_row_case> bad_row_cases()
{
    return {
        {"empty_cell", HEADER + GOOD + "5.1,,1.4,0.2\n", "new.csv: row 3, column 2 (sepal width (cm)): an empty cell"},
        {"na_cell", HEADER + GOOD + "5.1,3.5,NA,0.2\n",
         "new.csv: row 3, column 3 (petal length (cm)): NA, a missing value"},
        {"not_a_number", HEADER + GOOD + "5.1,3.5,1.4,wide\n",
         "new.csv: row 3, column 4 (petal width (cm)): \"wide\" is not a number"},
        {"not_finite", HEADER + GOOD + "inf,3.5,1.4,0.2\n",
         "new.csv: row 3, column 1 (sepal length (cm)): \"inf\" is not a finite number"},
        {"row_too_short", HEADER + GOOD + "5.1,3.5\n",
         "new.csv: row 3, column 3 (petal length (cm)): the row ends after 2 cells; the header has 4"},
    };
}

class netpredict_bad_row : public testing::TestWithParam<bad_row_case> {};

// Without --missing=skip the row stops the prediction, named by row and
// column, and OUT.csv stays as it was; with it the row is left out and
// named, and the good rows are predicted.
TEST_P(netpredict_bad_row, stops_or_is_left_out)
{
    const bad_row_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/prep.txt", "netprep 1\ninputs 4\n"
                                       "input 1 \"sepal length (cm)\" 4.3 7.7\ninput 2 \"sepal width (cm)\" 2.2 4.4\n"
                                       "input 3 \"petal length (cm)\" 1 6.9\ninput 4 \"petal width (cm)\" 0.1 2.5\n"
                                       "label 5 \"species\"\noutputs 2\nclass 0 \"a\" 1 0\nclass 1 \"b\" 1 0\n");
    // A 4-1-2 network: hidden 4 + 1 weights, then 2 x (1 + 1).
    write_text_file(dir + "/w.wts", "1 -1 0.5 0.25 0\n2 -1\n-2 1\n");
    write_text_file(dir + "/new.csv", c.csv + GOOD);
    write_text_file(dir + "/out.csv", "earlier\n");
    program_run r = netpredict({"-oout.csv", "prep.txt", "w.wts", "new.csv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text,
              "netpredict: " + c.message + " (--missing=skip leaves out the rows that cannot be read)\n");
    EXPECT_EQ(r.stdout_text, "");
    EXPECT_EQ(read_text_file(dir + "/out.csv"), "earlier\n");
    EXPECT_EQ(tree_of(dir).size(), 4u) << "no temporary file left";

    r = netpredict({"--missing=skip", "prep.txt", "w.wts", "new.csv"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.stderr_text, "netpredict: " + c.message +
                                 ": left out\n"
                                 "netpredict: new.csv: 1 row that could not be read left out (--missing=skip)\n");
    const std::vector<std::string> lines = lines_of(r.stdout_text);
    ASSERT_EQ(lines.size(), 3u) << r.stdout_text;
    EXPECT_EQ(lines[0], "row,class,output,a,b");
    EXPECT_EQ(lines[1].substr(0, 2), "2,");
    EXPECT_EQ(lines[2].substr(0, 2), "4,");
    EXPECT_EQ(lines[1].substr(1), lines[2].substr(1)) << "the same values, the same outputs";
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(cases, netpredict_bad_row, testing::ValuesIn(bad_row_cases()),
                         [](const auto& info) { return info.param.name; });

// The outputs of a small network worked out by hand: logistic(sum) with
// each unit's bias last in its row of the weight file.
TEST(netpredict_outputs, a_network_worked_out_by_hand)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/prep.txt", "netprep 1\ninputs 1\ninput 1 \"x\" 0 10\nlabel 2 \"y\"\noutputs 2\n"
                                       "class 0 \"low, small\" 1 0\nclass 1 \"high\" 1 0\n");
    // Hidden unit: 4 x + 0 (x scaled to 0..1); outputs -2 h + 1 and 3 h - 1.
    write_text_file(dir + "/w.wts", "4 0\n-2 1\n3 -1\n");
    write_text_file(dir + "/new.csv", "x\n0\n5\n10\n");
    write_text_file(dir + "/first.csv", "x\n-3\n");
    const program_run r = netpredict({"prep.txt", "w.wts", "new.csv"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    // h = 0.5, 0.880797, 0.982014.
    EXPECT_EQ(r.stdout_text, "row,class,output,\"low, small\",high\n"
                             "2,high,0.622459,0.500000,0.622459\n"
                             "3,high,0.837860,0.318300,0.837860\n"
                             "4,high,0.875014,0.276073,0.875014\n");
    // Below the range x is held to 0: h = 0.5 again; a tie goes to the
    // first class.
    write_text_file(dir + "/w.wts", "4 0\n0 0\n0 0\n");
    const program_run t = netpredict({"prep.txt", "w.wts", "first.csv"}, dir);
    ASSERT_EQ(t.status, 0) << t.stderr_text;
    EXPECT_EQ(t.stdout_text, "row,class,output,\"low, small\",high\n2,\"low, small\",0.500000,0.500000,0.500000\n");
    remove_scratch_dir(dir);
}

// Weight files that hold no network of prep.txt's inputs and outputs.
TEST(netpredict_refuses, weights_that_do_not_fit_and_missing_files)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/prep.txt", "netprep 1\ninputs 1\ninput 1 \"x\" 0 10\nlabel 2 \"y\"\noutputs 2\n"
                                       "class 0 \"a\" 1 0\nclass 1 \"b\" 1 0\n");
    write_text_file(dir + "/new.csv", "x\n1\n");
    write_text_file(dir + "/w5.wts", "1 2 3 4 5\n");
    write_text_file(dir + "/wx.wts", "1 2 x\n");
    program_run r = netpredict({"prep.txt", "w5.wts", "new.csv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netpredict: w5.wts: 5 weights, which no network of 1 inputs and 2 outputs has\n");
    r = netpredict({"prep.txt", "wx.wts", "new.csv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netpredict: wx.wts: value 3 is not a number: not a weight file\n");
    r = netpredict({"prep.txt", "none.wts", "new.csv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netpredict: can't open file none.wts\n");
    write_text_file(dir + "/w.wts", "1 0\n1 0\n-1 0\n");
    r = netpredict({"prep.txt", "w.wts", "none.csv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netpredict: can't open file none.csv\n");
    write_text_file(dir + "/other.csv", "z\n1\n");
    r = netpredict({"prep.txt", "w.wts", "other.csv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.stderr_text.find("\"x\""), std::string::npos) << r.stderr_text;
    r = netpredict({"-onew.csv", "prep.txt", "w.wts", "new.csv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netpredict: the output new.csv is the same file as the input new.csv\n");
    EXPECT_EQ(read_text_file(dir + "/new.csv"), "x\n1\n");
    r = netpredict({"prep.txt", "w.wts"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text.rfind("Usage:  netpredict [-oOUT.csv] [options] prep.txt weights new.csv\n", 0), 0u);
    remove_scratch_dir(dir);
}

// -o replaces the file whole; values attached or as the next argument and
// options after the operands give the same file.
TEST(netpredict_command_line, output_file_and_values_attached_or_apart)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/prep.txt", "netprep 1\ninputs 2\ninput 1 \"x\" 0 1\ninput 2 \"y\" 0 1\n"
                                       "label 3 \"c\"\noutputs 2\nclass 0 \"a\" 1 0\nclass 1 \"b\" 1 0\n");
    write_text_file(dir + "/w.wts", "1 1 0\n1 -1\n-1 1\n");
    write_text_file(dir + "/new.csv", "x;y\n0,5;0\n1;1\n");
    write_text_file(dir + "/a.csv", std::string(100000, 'z'));
    program_run r = netpredict({"-oa.csv", "-d;", "--missing=skip", "prep.txt", "w.wts", "new.csv"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, "a.csv: 1 prediction of new.csv\n");
    const std::string a = read_text_file(dir + "/a.csv");
    EXPECT_EQ(lines_of(a).size(), 2u) << a;
    EXPECT_EQ(a.rfind("row,class,output,a,b\n3,", 0), 0u) << a;
    r = netpredict({"prep.txt", "-o", "b.csv", "w.wts", "-d", ";", "--missing", "skip", "new.csv"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(read_text_file(dir + "/b.csv"), a);
    r = netpredict({"--missing=drop", "prep.txt", "w.wts", "new.csv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netpredict: --missing=drop: what to do with rows that cannot be read must be skip\n");
    r = netpredict({"-d|", "prep.txt", "w.wts", "new.csv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netpredict: -d|: the delimiter must be , ; or tab\n");
    r = netpredict({"prep.txt", "w.wts", "new.csv", "-o"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netpredict: -o: the file to write must follow the letter\n");
    // A spreadsheet's export: decimal commas, "?" for a missing value. The
    // row of "?" is left out, the other predicted as the same values with
    // points are.
    write_text_file(dir + "/points.csv", "x,y\n0.5,0.25\n");
    write_text_file(dir + "/commas.csv", "x;y\n0,5;0,25\n?;1\n");
    r = netpredict({"prep.txt", "w.wts", "points.csv"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    const program_run dc =
        netpredict({"--decimal-comma", "--na", "?", "--missing=skip", "prep.txt", "w.wts", "commas.csv"}, dir);
    ASSERT_EQ(dc.status, 0) << dc.stderr_text;
    EXPECT_EQ(dc.stdout_text, r.stdout_text);
    EXPECT_EQ(dc.stderr_text, "netpredict: commas.csv: row 3, column 1 (x): \"?\", a missing value: left out\n"
                              "netpredict: commas.csv: 1 row that could not be read left out (--missing=skip)\n");
    const program_run v = netpredict({"--version"}, dir);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.stdout_text, "netpredict (nettools) " NETTOOLS_VERSION "\n");
    remove_scratch_dir(dir);
}

// More rows than the 16,383 patterns of a training run: every one
// predicted, in the file's order.
TEST(netpredict_rows, more_than_a_training_run_takes)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/prep.txt", "netprep 1\ninputs 1\ninput 1 \"x\" 0 50000\nlabel 2 \"y\"\noutputs 2\n"
                                       "class 0 \"a\" 1 0\nclass 1 \"b\" 1 0\n");
    write_text_file(dir + "/w.wts", "8 -4\n4 -2\n-4 2\n");
    std::string csv = "x\n";
    for (int i = 0; i < 50000; ++i)
        csv += std::to_string(i) + "\n";
    write_text_file(dir + "/big.csv", csv);
    const program_run r = netpredict({"-obig.out", "prep.txt", "w.wts", "big.csv"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, "big.out: 50000 predictions of big.csv\n");
    const std::vector<std::string> lines = lines_of(read_text_file(dir + "/big.out"));
    ASSERT_EQ(lines.size(), 50001u);
    EXPECT_EQ(lines[1].rfind("2,b,", 0), 0u) << lines[1];
    EXPECT_EQ(lines[50000].rfind("50001,a,", 0), 0u) << lines[50000];
    remove_scratch_dir(dir);
}

}  // namespace
