// netscore run as a user runs it, on small hand-counted files: the exit
// status, the score on standard output and the messages on standard error.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// The answer to a wrong number of plain arguments, with status 1. Unlike the texts of the other
// two programs it is also the beginning of the help.
const std::string USAGE = "Usage:  netscore {-cprep.txt} resultfile patternfile ninputs noutputs\n"
                          "   scores a result file of nettrain against its pattern file\n"
                          "   -cprep.txt  =>  the classes named as in netprep's prep.txt\n";
// Built from USAGE, so it must stay below it: objects of one source file are initialised in the
// order in which they are defined.
const std::string HELP = USAGE + "   --          =>  the arguments after it are not options\n"
                                 "   --help      =>  show this help and exit\n"
                                 "   --version   =>  show the version and exit\n";

// Two inputs, three one-hot targets, tags 1 to 5.
const std::string THREE_PAT = "0 0  1 0 0  1\n"
                              "0 1  0 1 0  2\n"
                              "1 0  0 0 1  3\n"
                              "1 1  0 1 0  4\n"
                              "0.5 0.5  0 0 1  5\n";
// Pattern 2 ties outputs 0 and 1, pattern 3 answers 2 for 1: 3 of 5 right.
const std::string THREE_RES = "0    0.900000 0.100000 0.000000  1     \n"
                              "1    0.200000 0.700000 0.100000  2     \n"
                              "2    0.300000 0.300000 0.100000  3     \n"
                              "3    0.100000 0.200000 0.800000  4     \n"
                              "4    0.000000 0.000000 0.600000  5     \n";
// Squared differences 0.02 + 0.14 + 0.99 + 1.29 + 0.16 over 15.
const std::string THREE_SCORE = "5 patterns, 3 correct (60.00 %), mean squared error 0.173333\n"
                                "rows: largest target, columns: largest output\n"
                                "           0     1     2  none\n"
                                "     0     1     0     0     0\n"
                                "     1     0     1     1     0\n"
                                "     2     0     0     1     1\n";

// XOR with a single output: class 1 at 0.5 or more. Pattern 2 (0.5) is
// right, pattern 3 (0.6 for 0) wrong.
const std::string XOR_PAT = "0 0 0 1\n0 1 1 2\n1 0 1 3\n1 1 0 4\n";
// Each result is its number from 0, the outputs and the tag of its pattern. The tag is what ties a
// result to its line in the pattern file.
const std::string XOR_RES = "0    0.200000  1     \n1    0.900000  2     \n"
                            "2    0.500000  3     \n3    0.600000  4     \n";

// Filled by position, like a row of a table. The files are written into a fresh directory before
// the program starts, and both streams are compared whole, so a warning has to be listed even
// where the status is 0.
struct score_case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    int status = 0;
    std::string output;    // standard output
    std::string messages;  // standard error
};

// The two files most cases need, under the names that three_args below refers to. A case that
// spoils one of them passes its own text and keeps the other good.
std::map<std::string, std::string> three(const std::string& results, const std::string& patterns = THREE_PAT)
{
    return {{"res.out", results}, {"p.pat", patterns}};
}

std::vector<score_case> cases()
{
    // Two inputs and three outputs, matching THREE_PAT. The cases with other counts write their
    // arguments out.
    const std::vector<std::string> three_args = {"res.out", "p.pat", "2", "3"};
    std::vector<score_case> c;
    // A tie for the largest output counts as no answer and goes to the column "none": pattern 2
    // has 0.3 twice, so row 2 gets a 1 there although one of its outputs might have been picked.
    c.push_back({"ties_in_the_largest_output", three_args, three(THREE_RES), 0, THREE_SCORE, ""});
    // Squared differences 0.04 + 0.01 + 0.25 + 0.36 = 0.66 over 4 give 0.165. Row 0 holds 0.2 and
    // 0.6, one on each side of 0.5; row 1 holds 0.9 and 0.5, both in column 1. With a threshold
    // there are no ties and no column "none".
    c.push_back({"single_output_unit",
                 {"res.out", "x.pat", "2", "1"},
                 {{"res.out", XOR_RES}, {"x.pat", XOR_PAT}},
                 0,
                 "4 patterns, 3 correct (75.00 %), mean squared error 0.165000\n"
                 "rows: target >= 0.5, columns: output >= 0.5\n"
                 "           0     1\n"
                 "     0     1     1\n"
                 "     1     0     2\n",
                 ""});
    // A run with no epoch leaves every output 0: all tie, none is right.
    c.push_back({"untrained_outputs_all_tie", three_args,
                 three("0    0.000000 0.000000 0.000000  1     \n1    0.000000 0.000000 0.000000  2     \n"), 0,
                 "2 patterns, 0 correct (0.00 %), mean squared error 0.333333\n"
                 "rows: largest target, columns: largest output\n"
                 "           0     1     2  none\n"
                 "     0     0     0     0     1\n"
                 "     1     0     0     0     1\n"
                 "     2     0     0     0     0\n",
                 "netscore: p.pat holds more patterns than the 2 results in res.out; the first 2 are scored\n"});
    // With nothing to score the status is 1 and no table is printed, not even one of zeros.
    c.push_back({"empty_result_file", three_args, three(""), 1, "", "netscore: no results in res.out\n"});
    // The searched text is 13 characters long, so the cut falls just behind the first output of
    // result 2. The two whole results are scored, (0.02 + 0.14) / 6 = 0.026667, and the status
    // stays 0 with two warnings. No tie is among them, so the table has no column "none".
    c.push_back({"short_result_file_cut_in_a_line", three_args,
                 three(THREE_RES.substr(0, THREE_RES.find("2    0.300000") + 13)), 0,
                 "2 patterns, 2 correct (100.00 %), mean squared error 0.026667\n"
                 "rows: largest target, columns: largest output\n"
                 "           0     1     2\n"
                 "     0     1     0     0\n"
                 "     1     0     1     0\n"
                 "     2     0     0     0\n",
                 "netscore: res.out: result 2 cannot be read whole; the 2 before it are scored\n"
                 "netscore: p.pat holds more patterns than the 2 results in res.out; the first 2 are scored\n"});
    // The pattern file loses its fifth line while all five results stay. The number of results is
    // the number of patterns expected, hence "4 out of 5"; the error is (0.02 + 0.14 + 0.99 +
    // 1.29) / 12 = 0.203333.
    c.push_back({"short_pattern_file", three_args, three(THREE_RES, THREE_PAT.substr(0, THREE_PAT.find("0.5 0.5"))), 0,
                 "4 patterns, 2 correct (50.00 %), mean squared error 0.203333\n"
                 "rows: largest target, columns: largest output\n"
                 "           0     1     2  none\n"
                 "     0     1     0     0     0\n"
                 "     1     0     1     1     0\n"
                 "     2     0     0     0     1\n",
                 "netscore:  4 out of 5 patterns read\n"});
    // The x is no number, so not even the first pattern is read. The same message as for a
    // shortfall, but here it ends the program with status 1.
    c.push_back(
        {"no_pattern_read", three_args, three(THREE_RES, "x\n"), 1, "", "netscore:  0 out of 5 patterns read\n"});
    c.push_back({"missing_result_file",
                 {"nope.out", "p.pat", "2", "3"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: can't open file nope.out\n"});
    // On Linux a directory can be opened for reading and fails only at the first read. This must
    // be told from an empty file, and so the message says "read" and not "open".
    c.push_back({"pattern_file_a_directory",
                 {"res.out", ".", "2", "3"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: can't read file .\n"});
    c.push_back({"result_file_a_directory",
                 {".", "p.pat", "2", "3"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: can't read file .\n"});
    c.push_back({"missing_pattern_file",
                 {"res.out", "nope.pat", "2", "3"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: can't open file nope.pat\n"});
    // Read as two outputs, result 0 ends with its own tag as the number of
    // result 1, which then ends where result 2 would begin with 0.1.
    c.push_back({"wrong_noutputs",
                 {"res.out", "p.pat", "2", "2"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: res.out: result 2 is numbered 0.1: is noutputs 2 right?\n"});
    // With three inputs pattern 0 takes all six numbers of its line as inputs and targets, and its
    // tag then comes from the next line, which begins with 0. Result 0 has tag 1, and the
    // difference gives the wrong count away.
    c.push_back({"wrong_ninputs",
                 {"res.out", "p.pat", "3", "3"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: pattern 0: tag 0 in p.pat, 1 in res.out: is ninputs 3 right?\n"});
    // The limit is one below that of noutputs: a hidden unit has a bias besides its weights to the
    // inputs, and an input count of 16383 is refused by netinit too.
    c.push_back({"ninputs_not_a_count",
                 {"res.out", "p.pat", "2x", "3"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: 2x: ninputs must be a whole number from 1 to 16382\n"});
    // A zero is a number but leaves nothing to score, so it gets the message with the range and
    // not one about the files.
    c.push_back({"noutputs_zero",
                 {"res.out", "p.pat", "2", "0"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: 0: noutputs must be a whole number from 1 to 16383\n"});

    // Class names from a prep.txt of netprep's, each column as wide as the
    // longest name needs (a UTF-8 name by its characters).
    const std::string prep = "netprep 1\ninput 1 \"x\" 0 1\ninput 2 \"y\" 0 1\nlabel 3 \"k\"\n"
                             "class 0 \"low\" 3 1\nclass 1 \"a middle one\" 3 1\nclass 2 \"\xc3\xbc\" 3 1\n";
    // Adds a prep.txt to a fresh copy of the usual two files, so the cases do not affect each
    // other.
    auto with_prep = [&](const std::string& text) {
        auto files = three(THREE_RES);
        files["prep.txt"] = text;
        return files;
    };
    // "a middle one" has 12 characters, so each column is 12 wide with a blank before it. The last
    // class name is two bytes but one character; padding by bytes would leave its column one place
    // short.
    c.push_back({"class_names_from_prep",
                 {"-cprep.txt", "res.out", "p.pat", "2", "3"},
                 with_prep(prep),
                 0,
                 "5 patterns, 3 correct (60.00 %), mean squared error 0.173333\n"
                 "rows: largest target, columns: largest output\n"
                 "                      low a middle one            \xc3\xbc         none\n"
                 "         low            1            0            0            0\n"
                 "a middle one            0            1            1            0\n"
                 "           \xc3\xbc            0            0            1            1\n",
                 ""});
    // The option stands between the two files and takes its value from the next argument. Both
    // have to be taken out before the plain arguments are counted, or prep.txt would be taken for
    // the pattern file.
    c.push_back({"class_names_as_the_next_argument",
                 {"res.out", "-c", "prep.txt", "p.pat", "2", "3"},
                 with_prep(prep),
                 0,
                 "5 patterns, 3 correct (60.00 %), mean squared error 0.173333\n"
                 "rows: largest target, columns: largest output\n"
                 "                      low a middle one            \xc3\xbc         none\n"
                 "         low            1            0            0            0\n"
                 "a middle one            0            1            1            0\n"
                 "           \xc3\xbc            0            0            1            1\n",
                 ""});
    // Nothing follows the letter, so there is no name to take. It is reported as a missing value
    // and not as a wrong number of arguments.
    c.push_back({"class_names_option_last",
                 {"res.out", "p.pat", "2", "3", "-c"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: -c: the prep.txt to name the classes must follow the letter\n"});
    // Options count after the four plain arguments too. One-letter names leave the columns as
    // narrow as numbers do. The class lines here carry no figures behind the names, and the file
    // describes one input where ninputs is 2: neither keeps the names from being used.
    c.push_back(
        {"class_names_after_the_files",
         {"res.out", "p.pat", "2", "3", "-cprep.txt"},
         with_prep("netprep 1\ninput 1 \"x\" 0 1\nlabel 2 \"k\"\nclass 0 \"a\"\nclass 1 \"b\"\nclass 2 \"c\"\n"),
         0,
         "5 patterns, 3 correct (60.00 %), mean squared error 0.173333\n"
         "rows: largest target, columns: largest output\n"
         "           a     b     c  none\n"
         "     a     1     0     0     0\n"
         "     b     0     1     1     0\n"
         "     c     0     0     1     1\n",
         ""});
    // Two names cannot label three rows, so the program stops before any score instead of
    // numbering the third.
    c.push_back({"class_names_too_few",
                 {"-cprep.txt", "res.out", "p.pat", "2", "3"},
                 with_prep("netprep 1\ninput 1 \"x\" 0 1\nlabel 2 \"k\"\nclass 0 \"a\"\nclass 1 \"b\"\n"),
                 1,
                 "",
                 "netscore: prep.txt names 2 classes, but noutputs is 3\n"});
    // The result file exists and can be read, so only its first line can show that it is the wrong
    // kind of file.
    c.push_back({"class_names_not_a_prep_file",
                 {"-cres.out", "res.out", "p.pat", "2", "3"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: res.out: line 1: not a description that netprep wrote (it begins with \"netprep 1\")\n"});
    c.push_back({"class_names_missing_file",
                 {"-cnope.txt", "res.out", "p.pat", "2", "3"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: can't open file nope.txt\n"});
    c.push_back({"class_names_file_a_directory",
                 {"-c.", "res.out", "p.pat", "2", "3"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: can't read file .\n"});
    // The empty argument is the value and is refused. If it were passed over, res.out would be
    // taken as the file of names and the plain arguments would be one short.
    c.push_back({"class_names_option_empty",
                 {"-c", "", "res.out", "p.pat", "2", "3"},
                 three(THREE_RES),
                 1,
                 "",
                 "netscore: -c: the prep.txt to name the classes must follow the letter\n"});

    // Numeric targets: 0..80 scaled into 0.1..0.9, so a value is 100 (o -
    // 0.1). Targets 0, 20, 40, 80 and outputs 10, 20, 30, 70: errors 10, 0,
    // -10, -10; the targets' deviations from 35 square to 3500.
    const std::string numeric_pat = "0 0 0.1 1\n0 1 0.3 2\n1 0 0.5 3\n1 1 0.9 4\n";
    // Outputs on the scale of the network: 0.2 stands for 100 * (0.2 - 0.1) = 10 in the units of
    // the target.
    const std::string numeric_res = "0    0.200000  1     \n1    0.300000  2     \n"
                                    "2    0.400000  3     \n3    0.800000  4     \n";
    // The quoted name holds a comma and a blank, so it has to be read up to its closing quote and
    // not as a single word.
    const std::string numeric_prep = "netprep 1\ninput 1 \"x\" 0 1\ninput 2 \"y\" 0 1\noutputs 1\n"
                                     "target-range 0.1 0.9\ntarget 3 \"price, EUR\" 0 80\n";
    // In units the squared errors sum to 300: the RMSE is sqrt(300 / 4) = 8.66025, the MAE 30 / 4
    // = 7.5 and R squared 1 - 300 / 3500 = 0.9143. The first line stays on the scale of the
    // network, 0.03 / 4 = 0.0075, and says so.
    c.push_back({"numeric_target_in_its_units",
                 {"-cprep.txt", "res.out", "p.pat", "2", "1"},
                 {{"res.out", numeric_res}, {"p.pat", numeric_pat}, {"prep.txt", numeric_prep}},
                 0,
                 "4 patterns, the numeric target in its units, mean squared error 0.007500 (scaled)\n"
                 "target              RMSE           MAE        R\xc2\xb2\n"
                 "price, EUR       8.66025           7.5    0.9143\n",
                 ""});
    // The names are checked against noutputs before the results are: read as two outputs, res.out
    // would break at its second result, which would begin with 0.3, and that message must not come
    // first.
    c.push_back({"numeric_targets_too_few",
                 {"-cprep.txt", "res.out", "p.pat", "1", "2"},
                 {{"res.out", numeric_res}, {"p.pat", numeric_pat}, {"prep.txt", numeric_prep}},
                 1,
                 "",
                 "netscore: prep.txt names 1 numeric targets, but noutputs is 2\n"});
    // Classes and numeric targets are scored in different ways, so a file that holds both leaves
    // no choice and is refused.
    c.push_back({"numeric_and_classes",
                 {"-cprep.txt", "res.out", "p.pat", "2", "1"},
                 {{"res.out", numeric_res}, {"p.pat", numeric_pat}, {"prep.txt", numeric_prep + "class 0 \"a\"\n"}},
                 1,
                 "",
                 "netscore: prep.txt: both class lines and target lines\n"});
    // A range turned upside down would swap high and low values in the scaling. The message counts
    // lines from 1, and target-range is the third.
    c.push_back({"numeric_target_range_wrong",
                 {"-cprep.txt", "res.out", "p.pat", "2", "1"},
                 {{"res.out", numeric_res},
                  {"p.pat", numeric_pat},
                  {"prep.txt", "netprep 1\ninput 1 \"x\" 0 1\ntarget-range 0.9 0.1\ntarget 3 \"p\" 0 80\n"}},
                 1,
                 "",
                 "netscore: prep.txt: line 3: the target-range line holds a low and a higher high within 0..1\n"});

    // Command line.
    c.push_back({"no_arguments", {}, {}, 1, "", USAGE});
    // The cases with a wrong number of arguments write no files: the count is checked first, and a
    // complaint about a missing file would break the comparison.
    c.push_back({"three_arguments", {"res.out", "p.pat", "2"}, {}, 1, "", USAGE});
    c.push_back({"five_arguments", {"res.out", "p.pat", "2", "3", "4"}, {}, 1, "", USAGE});
    c.push_back(
        {"unknown_option", {"-x", "res.out", "p.pat", "2", "3"}, {}, 1, "", "netscore: -x: unknown option\n" + USAGE});
    // After the double dash a name may begin with a dash. Without it, "-res.out" would be read as
    // an option.
    c.push_back({"names_after_double_dash",
                 {"--", "-res.out", "p.pat", "2", "3"},
                 {{"-res.out", THREE_RES}, {"p.pat", THREE_PAT}},
                 0,
                 "5 patterns, 3 correct (60.00 %), mean squared error 0.173333\n"
                 "rows: largest target, columns: largest output\n"
                 "           0     1     2  none\n"
                 "     0     1     0     0     0\n"
                 "     1     0     1     1     0\n"
                 "     2     0     0     1     1\n",
                 ""});
    c.push_back({"help", {"--help"}, {}, 0, HELP, ""});
    // The help is given although two plain arguments would otherwise end in USAGE, so it is looked
    // for before the arguments are counted.
    c.push_back({"help_among_other_arguments", {"res.out", "--help", "x"}, {}, 0, HELP, ""});
    c.push_back({"version", {"--version"}, {}, 0, "netscore (nettools) " NETTOOLS_VERSION "\n", ""});
    // A long option must match whole; one that only begins like --help is an unknown option.
    c.push_back({"long_option_misspelt", {"--helpme"}, {}, 1, "", "netscore: --helpme: unknown option\n" + USAGE});
    return c;
}

// Lets a failed case be reported by its name instead of by the bytes of its fields.
void PrintTo(const score_case& c, std::ostream* os)
{
    *os << c.name;
}

class netscore_e2e : public testing::TestWithParam<score_case> {};

TEST_P(netscore_e2e, scores_as_a_user_sees_it)
{
    const score_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    // Makes no directories of its own, so the table keeps to plain file names.
    for (const auto& [name, text] : c.files)
        write_text_file(dir + "/" + name, text);
    // The program runs in the scratch directory, which is why the arguments and the expected
    // messages can use short relative names.
    const program_run r = run_program(NETSCORE_PATH, c.args, dir, "", {}, "netscore");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.stdout_text, c.output);
    // Standard error is compared even on success, which is how the warnings of the short files are
    // checked.
    EXPECT_EQ(r.stderr_text, c.messages);
    remove_scratch_dir(dir);
}

// The first argument is only a prefix of the test names; the function of the same name supplies
// the table.
INSTANTIATE_TEST_SUITE_P(cases, netscore_e2e, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
