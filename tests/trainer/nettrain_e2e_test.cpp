// nettrain run as a user runs it: arguments, files, key input; checked are
// the exit status, the console text and the files written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// What a call without a run file gets. It names only two of the options, so HELP below is written
// out separately and a change to one does not reach the other.
const std::string USAGE = "Usage:  nettrain {-en -df} runfilename\n"
                          "   -en   =>  report error every n iterations\n"
                          "   -df   =>  done if mean squared error < f\n";
const std::string HELP =
    "Usage:  nettrain {-en -df -wn -rrule -xerror} runfilename\n"
    "   -en        =>  report error every n iterations (default 100)\n"
    "   -df        =>  done if mean squared error < f (default 0.02)\n"
    "   -wn        =>  snapshots: while training, the weights written to the trained weight file every n iterations\n"
    "   -rrule     =>  weight-change rule of every run: bp (back-propagation with momentum, the default), adam or "
    "rprop\n"
    "   -xerror    =>  error the training descends: mse (squared error, the default) or ce (cross-entropy)\n"
    "   --help     =>  show this help and exit\n"
    "   --version  =>  show the version and exit\n";

// Two inputs, the target and a tag on each line. The run lines announce four patterns, so a change
// to the number of lines would have to be followed in run_line.
const std::string XOR_PAT = "0 0 0 1\n0 1 1 2\n1 0 1 3\n1 1 0 4\n";
// Nine zeros for a 2-2-1 network, biases included. Each unit then gives 0.5 for any input, so the
// error is 0.25 for targets of 0 and 1 alike, a number that many expected texts rely on.
const std::string ZERO_WTS = "0 0 0 0 0 0 0 0 0\n";
// The two hidden units start from different weights. With equal ones they would get equal changes
// and stay alike, and the network could not learn XOR.
const std::string XOR_START = "0.3 -0.2 0.1 -0.4 0.25 0.05 0.2 -0.3 0.15\n";
// Outputs before any epoch are 0: the error is the mean of the squared targets.
const std::string UNTRAINED_RESULTS = "0    0.000000  1     \n1    0.000000  2     \n"
                                      "2    0.000000  3     \n3    0.000000  4     \n";

// One run line of a 2-2-1 network over xor.pat.
std::string run_line(const std::string& iterations, const std::string& eta_alpha = "0 0",
                     const std::string& res = "res.out", const std::string& err = "err.out",
                     const std::string& wts_in = "w.wts", const std::string& wts_out = "t.wts",
                     const std::string& patterns = "4")
{
    // Puts the fields in the order of the run file. The parameters are ordered differently, the
    // ones most often changed first: run_line("0") gives "res.out err.out xor.pat w.wts t.wts 4 0
    // 2 2 1 0 0".
    return res + " " + err + " xor.pat " + wts_in + " " + wts_out + " " + patterns + " " + iterations + " 2 2 1 " +
           eta_alpha + "\n";
}

// The three inputs of a run under the names that run_line uses by default. The text in runs must
// begin with the number of runs on a line of its own.
std::map<std::string, std::string> xor_files(const std::string& runs, const std::string& weights = ZERO_WTS)
{
    return {{"runs", runs}, {"xor.pat", XOR_PAT}, {"w.wts", weights}};
}

// One call of nettrain and what it must leave behind. The last four fields default to nothing
// expected, so most rows can stop after the console text; a row that sets a later one fills the
// ones between with empty braces.
struct e2e_case {
    std::string name;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    // Taken as key presses while training, one byte per iteration; when they run out, training
    // goes on.
    std::string keys;  // standard input
    int status = 0;
    // An empty text means that nothing may be printed, except in rows that fill same, where it
    // leaves the console unchecked.
    std::string console;  // the whole standard error text
    // File names with their whole contents, inputs as well as outputs: the inputs are listed where
    // a refused run must leave them alone.
    std::map<std::string, std::string> expect_files = {};
    // Files that must not exist afterwards, which shows how far a run got before it was stopped.
    std::vector<std::string> absent = {};
    // Pairs of files that must be equal byte for byte, for runs whose numbers are not written out
    // here.
    std::vector<std::pair<std::string, std::string>> same = {};
    std::string output = "";  // the whole standard output text
};

std::vector<e2e_case> cases()
{
    std::vector<e2e_case> c;
    // Option scan.
    c.push_back({"no_arguments", {}, {}, "", 1, USAGE});
    // Options alone do not replace the run file, so this ends like a call with no arguments at
    // all.
    c.push_back({"options_only", {"-e50", "-d0.01"}, {}, "", 1, USAGE});
    c.push_back({"missing_run_file", {"nope.run"}, {}, "", 1, "nettrain: can't open file nope.run\n"});
    // Unlike in netinit, the number must be attached to the letter. The bare -e sets nothing, and
    // 50 is taken as the name of the run file.
    c.push_back({"e_and_number_apart", {"-e", "50"}, {}, "", 1, "nettrain: can't open file 50\n"});
    // The scan stops at the first argument that is not an option: "more" names no file here and is
    // still not complained about. No runs is a valid number and ends with status 0.
    c.push_back({"zero_runs", {"runs", "-e5", "more"}, {{"runs", "0\n"}}, "", 0, ""});
    // Unknown letters and a lone dash are passed over without a word. The -e0 would be refused in
    // front of the run file, as zero_interval_refused shows, but behind it it is not looked at.
    c.push_back({"ignored_options",
                 {"-y5", "-E10", "-", "runs", "-e0"},
                 xor_files("1\n" + run_line("0")),
                 "",
                 0,
                 "Testing\nIteration     0/0      Error 0.500000\n",
                 {{"err.out", "\n0  0.500000\n"}, {"res.out", UNTRAINED_RESULTS}, {"t.wts", "0 0 0 0 0 0 0 0 0 "}}});
    // The number is read as far as it goes, so 12x is 12: reports at 0, 12 and 24, then the final
    // one at 25. On the console reports end in a carriage return and overwrite each other; in the
    // error file a blank line sets the final one off.
    c.push_back({"report_interval_with_trailing_text",
                 {"-e12x", "runs"},
                 xor_files("1\n" + run_line("25")),
                 "",
                 0,
                 "Training...\nIteration     0/25     Error 0.250000\rIteration    12/25     Error 0.250000\r"
                 "Iteration    24/25     Error 0.250000\rIteration    25/25     Error 0.250000\n",
                 {{"err.out", "0  0.250000\n12  0.250000\n24  0.250000\n\n25  0.250000\n"}}});
    // Neither value can be read, so the interval stays 100 and the goal 0.02. With 101 iterations
    // the report at 100 stands apart from the final one and so shows the interval.
    c.push_back({"unreadable_option_values_keep_defaults",
                 {"-eabc", "-d", "runs"},
                 xor_files("1\n" + run_line("101")),
                 "",
                 0,
                 "Training...\nIteration     0/101    Error 0.250000\rIteration   100/101    Error 0.250000\r"
                 "Iteration   101/101    Error 0.250000\n",
                 {{"err.out", "0  0.250000\n100  0.250000\n\n101  0.250000\n"}}});
    // Reports at 0 and 10 as for an interval of 10; the 11th iteration again keeps the final
    // report apart.
    c.push_back({"negative_interval_acts_as_magnitude",
                 {"-e-10", "runs"},
                 xor_files("1\n" + run_line("11")),
                 "",
                 0,
                 "Training...\nIteration     0/11     Error 0.250000\rIteration    10/11     Error 0.250000\r"
                 "Iteration    11/11     Error 0.250000\n",
                 {{"err.out", "0  0.250000\n10  0.250000\n\n11  0.250000\n"}}});
    // The option is checked before any run starts, so not even the error file is made.
    c.push_back({"zero_interval_refused",
                 {"-e0", "runs"},
                 xor_files("1\n" + run_line("3")),
                 "",
                 1,
                 "nettrain: -e0: the report interval must be a whole number from -32768 to 32767, not 0\n",
                 {},
                 {"err.out"}});
    // The empty braces stand for the fields between the console text and the standard output,
    // which holds the help while standard error stays empty.
    c.push_back({"help", {"--help"}, {}, "", 0, "", {}, {}, {}, HELP});
    // The run file is there and would work, so the missing error file shows that the help ends the
    // program before the run.
    c.push_back({"help_after_options",
                 {"-e5", "-y", "--help", "runs"},
                 xor_files("1\n" + run_line("3")),
                 "",
                 0,
                 "",
                 {},
                 {"err.out"},
                 {},
                 HELP});
    c.push_back(
        {"version", {"--version", "runs"}, {}, "", 0, "", {}, {}, {}, "nettrain (nettools) " NETTOOLS_VERSION "\n"});
    // The scan has ended at the run file, so the word is not an option any more and standard
    // output must stay empty.
    c.push_back({"help_after_the_run_file_is_ignored", {"runs", "--help"}, {{"runs", "0\n"}}, "", 0, ""});
    // Only the exact words count. A double dash does not end the options either, it is one more
    // unknown one; the first argument without a dash is the run file.
    c.push_back({"other_long_options_passed_over", {"--helpme", "--", "-help", "runs"}, {{"runs", "0\n"}}, "", 0, ""});
    // Cut to 16 bits, 40000 would turn into -25536 and then act as its magnitude, an interval
    // nobody asked for. The next case is the same on the negative side, where -40000 would turn
    // into 25536.
    c.push_back({"interval_over_16_bits_refused",
                 {"-e40000", "runs"},
                 xor_files("1\n" + run_line("3")),
                 "",
                 1,
                 "nettrain: -e40000: the report interval must be a whole number from -32768 to 32767, not 0\n",
                 {},
                 {"err.out"}});
    c.push_back({"interval_below_16_bits_refused",
                 {"-e-40000", "runs"},
                 xor_files("1\n" + run_line("3")),
                 "",
                 1,
                 "nettrain: -e-40000: the report interval must be a whole number from -32768 to 32767, not 0\n",
                 {},
                 {"err.out"}});

    // Keys and stop rules (zero weights, eta and alpha 0: the error stays 0.25).
    c.push_back({"esc_after_first_epoch",
                 {"runs"},
                 xor_files("1\n" + run_line("5")),
                 "\033",
                 0,
                 "Training...\nIteration     0/5      Error 0.250000\n",
                 {{"err.out", "\n0  0.250000\n"}}});
    // The x is read in iteration 0 and ignored, the e in iteration 1, which the interval of 100
    // would not report. The extra report goes to the console only: the error file has no line for
    // 1.
    c.push_back({"e_forces_a_console_report",
                 {"runs"},
                 xor_files("1\n" + run_line("3")),
                 "xe",
                 0,
                 "Training...\nIteration     0/3      Error 0.250000\rIteration     1/3      Error 0.250000\r"
                 "Iteration     3/3      Error 0.250000\n",
                 {{"err.out", "0  0.250000\n\n3  0.250000\n"}}});
    // The length is given because a string made from the literal alone would end at its first
    // byte, the zero. That zero announces a second byte, which is read one iteration later, so the
    // escape stops training at 1 and not at 0.
    c.push_back({"extended_key_codes_take_two_iterations",
                 {"runs"},
                 xor_files("1\n" + run_line("4")),
                 std::string("\0\033", 2),
                 0,
                 "Training...\nIteration     0/4      Error 0.250000\rIteration     1/4      Error 0.250000\n",
                 {{"err.out", "0  0.250000\n\n1  0.250000\n"}}});
    // 0.25 is below 0.3 at the first report, so training stops there. The final report repeats
    // iteration 0, once on the console and once in the error file.
    c.push_back({"goal_stop_at_report",
                 {"-d0.3", "runs"},
                 xor_files("1\n" + run_line("5")),
                 "",
                 0,
                 "Training...\nIteration     0/5      Error 0.250000\rIteration     0/5      Error 0.250000\n",
                 {{"err.out", "0  0.250000\n\n0  0.250000\n"}}});
    // 0.25 is exact in binary, so error and goal are truly equal here. The goal has to be passed,
    // not just reached, and both iterations are run.
    c.push_back({"error_equal_to_goal_goes_on",
                 {"-d0.25", "runs"},
                 xor_files("1\n" + run_line("2")),
                 "",
                 0,
                 "Training...\nIteration     0/2      Error 0.250000\rIteration     2/2      Error 0.250000\n"});

    // Testing runs.
    c.push_back({"no_iterations",
                 {"runs"},
                 xor_files("1\n" + run_line("-5")),
                 "",
                 0,
                 "Testing\nIteration     0/-5     Error 0.500000\n",
                 {{"err.out", "\n0  0.500000\n"}, {"res.out", UNTRAINED_RESULTS}, {"t.wts", "0 0 0 0 0 0 0 0 0 "}}});
    {
        // Targets all 1: every output error term is 0.125, so one epoch
        // with eta 0.5 moves the output bias by 0.125 and each output
        // weight by 0.0625, while results show the outputs before it.
        e2e_case t{"one_iteration_changes_weights_once",
                   {"runs"},
                   {{"runs", "1\nres.out err.out ones.pat w.wts t.wts 2 1 2 2 1 0.5 0.9\n"},
                    {"ones.pat", "0 0 1 1\n0 1 1 2\n"},
                    {"w.wts", ZERO_WTS}},
                   "",
                   0,
                   "Testing\nIteration     0/1      Error 0.250000\rIteration     1/1      Error 0.250000\n",
                   {{"err.out", "0  0.250000\n\n1  0.250000\n"},
                    {"res.out", "0    0.500000  1     \n1    0.500000  2     \n"},
                    {"t.wts", "0 0 0 0 0 0 0.0625 0.0625 0.125 "}}};
        // The error term is (1 - 0.5) * 0.5 * 0.5 = 0.125 for each of the two patterns, and their
        // sum is applied once: 0.5 * 0.25 = 0.125 for the bias, half of that for weights from
        // hidden outputs of 0.5. The hidden weights stay 0 because the output weights were still 0
        // when the error was passed back. Momentum adds nothing in a first epoch.
        c.push_back(t);
    }
    // The initial weights must be read completely before the file is opened for writing. The three
    // input lines come back as one, since line breaks do not matter in a weight file.
    c.push_back({"same_file_read_then_rewritten",
                 {"runs"},
                 xor_files("1\n" + run_line("0", "0 0", "res.out", "err.out", "w.wts", "w.wts"),
                           "0.5 -0.25 0.1\n0.3 0.2 -0.4\n1.5 -2 0.75\n"),
                 "",
                 0,
                 "Testing\nIteration     0/0      Error 0.500000\n",
                 {{"w.wts", "0.5 -0.25 0.1 0.3 0.2 -0.4 1.5 -2 0.75 "}}});

    // Pattern shortfall.
    c.push_back({"shortfall_goes_on_with_patterns_read",
                 {"runs"},
                 {{"runs", "1\n" + run_line("0", "0 0", "res.out", "err.out", "w.wts", "t.wts", "5")},
                  {"xor.pat", XOR_PAT + "1"},
                  {"w.wts", ZERO_WTS}},
                 "",
                 0,
                 "nettrain:  4 out of 5 patterns read\nTesting\nIteration     0/0      Error 0.500000\n",
                 {{"res.out", UNTRAINED_RESULTS}}});
    // A pattern file without one readable pattern does not stop the run, unlike one that is
    // missing. With nothing to sum the error is 0, which is below the goal, so training ends at
    // iteration 0 and the result file is made but stays empty.
    c.push_back({"no_pattern_read",
                 {"runs"},
                 {{"runs", "1\n" + run_line("10")}, {"xor.pat", "x 1 2\n"}, {"w.wts", ZERO_WTS}},
                 "",
                 0,
                 "nettrain:  0 out of 4 patterns read\nTraining...\nIteration     0/10     Error 0.000000\r"
                 "Iteration     0/10     Error 0.000000\n",
                 {{"res.out", ""}, {"err.out", "0  0.000000\n\n0  0.000000\n"}}});

    // Failures, in the order the run opens its files.
    c.push_back({"weights_missing_reported_first",
                 {"runs"},
                 {{"runs", "1\n" + run_line("3")}},
                 "",
                 1,
                 "nettrain: can't open file w.wts\n",
                 {},
                 {"err.out", "t.wts", "res.out"}});
    // The weights are present and only the patterns are missing. Together with the case before it
    // this fixes the order: weights first, then patterns, then outputs.
    c.push_back({"patterns_missing",
                 {"runs"},
                 {{"runs", "1\n" + run_line("3")}, {"w.wts", ZERO_WTS}},
                 "",
                 1,
                 "nettrain: can't open file xor.pat\n",
                 {},
                 {"err.out", "t.wts", "res.out"}});
    // Both inputs are fine here, so the error file is the first thing to fail, and the run must
    // stop before it leaves weights or results.
    c.push_back({"error_file_not_creatable",
                 {"runs"},
                 xor_files("1\n" + run_line("3", "0 0", "res.out", "nodir/err.out")),
                 "",
                 1,
                 "nettrain: can't open file nodir/err.out\n",
                 {},
                 {"t.wts", "res.out"}});
    // Found before training: no error file yet, no training done, however
    // long the training would be. /proc takes no new file, not even root's.
    c.push_back({"trained_weights_directory_takes_no_file",
                 {"runs"},
                 xor_files("1\n" + run_line("30000", "0.5 0.9", "res.out", "err.out", "w.wts", "/proc/t.wts")),
                 "",
                 1,
                 "nettrain: can't write file /proc/t.wts\n",
                 {},
                 {"res.out", "err.out"}});
    // Even with no iterations the directory is checked first: the console shows no "Testing" line,
    // and neither of the other outputs is made.
    c.push_back({"trained_weights_not_creatable",
                 {"runs"},
                 xor_files("1\n" + run_line("0", "0 0", "res.out", "err.out", "w.wts", "nodir/t.wts")),
                 "",
                 1,
                 "nettrain: can't write file nodir/t.wts\n",
                 {},
                 {"res.out", "err.out"}});
    // The result file is opened only after the run, so the work is done by then and the results go
    // to the console instead of being lost. The second run still takes place, but the status
    // remembers the failure.
    c.push_back({"results_to_console_when_not_creatable",
                 {"runs"},
                 xor_files("2\n" + run_line("0", "0 0", "nodir/res.out") + run_line("0", "0 0", "res2.out")),
                 "",
                 1,
                 "Testing\nIteration     0/0      Error 0.500000\nnettrain: can't write file nodir/res.out\n" +
                     UNTRAINED_RESULTS + "Testing\nIteration     0/0      Error 0.500000\n",
                 {{"res2.out", UNTRAINED_RESULTS}}});
    // The device can be opened, so the check before training passes and the failure shows only at
    // the writing. Weights are written before results, hence no res.out.
    c.push_back({"full_disk_for_trained_weights",
                 {"runs"},
                 xor_files("1\n" + run_line("0", "0 0", "res.out", "err.out", "w.wts", "/dev/full")),
                 "",
                 1,
                 "Testing\nIteration     0/0      Error 0.500000\nnettrain: can't write file /dev/full\n",
                 {},
                 {"res.out"}});
    // Losing the error log does not cost the run its results. The failure is reported after the
    // last console line and turns the status to 1.
    c.push_back({"full_disk_for_error_file_runs_go_on",
                 {"runs"},
                 xor_files("1\n" + run_line("0", "0 0", "res.out", "/dev/full")),
                 "",
                 1,
                 "Testing\nIteration     0/0      Error 0.500000\nnettrain: can't write file /dev/full\n",
                 {{"res.out", UNTRAINED_RESULTS}}});
    // The file could be opened, so unlike in the case of a result file that cannot be created the
    // results are not repeated on the console. The next run goes on as usual.
    c.push_back({"full_disk_for_results",
                 {"runs"},
                 xor_files("2\n" + run_line("0", "0 0", "/dev/full") + run_line("0", "0 0", "res2.out")),
                 "",
                 1,
                 "Testing\nIteration     0/0      Error 0.500000\nnettrain: can't write file /dev/full\n"
                 "Testing\nIteration     0/0      Error 0.500000\n",
                 {{"res2.out", UNTRAINED_RESULTS}}});
    // A count of 0 in the run file is refused, while a count of 4 with no pattern found goes on,
    // as no_pattern_read shows.
    c.push_back({"zero_patterns_is_out_of_memory",
                 {"runs"},
                 xor_files("1\n" + run_line("3", "0 0", "res.out", "err.out", "w.wts", "t.wts", "0")),
                 "",
                 1,
                 "Sorry! Not enough memory for nodes\n",
                 {},
                 {"err.out"}});
    // An output unit needs 16383 weights and a bias, a row of 16384, one more than is allowed. The
    // weight file can be empty because the run never gets to use it.
    c.push_back(
        {"hidden_16383_exceeds_output_row",
         {"runs"},
         {{"runs", "1\nres.out err.out p.pat w.wts t.wts 1 0 1 16383 1\n"}, {"p.pat", "1 1 1\n"}, {"w.wts", ""}},
         "",
         1,
         "Sorry! Not enough memory for nodes\n"});
    // The largest hidden layer that is accepted, one below the case before. An empty weight file
    // is no error here. The single target is 1 and the output before any epoch 0, so the error is
    // 1.
    c.push_back(
        {"hidden_16382_fits",
         {"runs"},
         {{"runs", "1\nres.out err.out p.pat w.wts t.wts 1 0 1 16382 1\n"}, {"p.pat", "1 1 1\n"}, {"w.wts", ""}},
         "",
         0,
         "Testing\nIteration     0/0      Error 1.000000\n",
         {{"res.out", "0    0.000000  1     \n"}}});

    {
        // Names far longer than the old 65-character limit.
        const std::string part(200, 'd');
        // Three parts of 200 characters make 602 with the slashes, while each part stays below the
        // 255 that common file systems allow for one name.
        const std::string dir = part + "/" + part + "/" + part;
        auto files = xor_files("1\n" + run_line("0", "0 0", dir + "/res.out", dir + "/err.out", dir + "/w.wts"));
        // The test makes the directories of each file it writes, so this entry also provides the
        // one that the result and error files go to.
        files[dir + "/w.wts"] = ZERO_WTS;
        c.push_back({"long_file_names",
                     {"runs"},
                     files,
                     "",
                     0,
                     "Testing\nIteration     0/0      Error 0.500000\n",
                     {{dir + "/res.out", UNTRAINED_RESULTS}, {dir + "/err.out", "\n0  0.500000\n"}}});
    }

    // The run file.
    c.push_back({"count_unreadable",
                 {"runs"},
                 {{"runs", "two\n"}},
                 "",
                 1,
                 "nettrain: can't read the number of runs in runs\n"});
    // 70000 would become 4464 if it were cut to 16 bits. The message gives the run and the field
    // because a run file can hold many lines.
    c.push_back({"count_outside_16_bits",
                 {"runs"},
                 xor_files("1\n" + run_line("3", "0 0", "res.out", "err.out", "w.wts", "t.wts", "70000")),
                 "",
                 1,
                 "nettrain: run 1 in runs: npatterns 70000 is outside -32768..32767\n",
                 {},
                 {"err.out"}});
    // The line ends after the pattern file, so the fourth field is the first one without a value,
    // and that is the one named.
    c.push_back({"first_line_lacks_a_name",
                 {"runs"},
                 {{"runs", "1\nres.out err.out xor.pat\n"}},
                 "",
                 1,
                 "nettrain: run 1 in runs: no value for the initial weight file\n"});
    // The word "many" stands where a number belongs and counts as no value. The file names on this
    // line do not exist, so the line must be checked before any of them is opened.
    c.push_back({"first_line_lacks_a_count",
                 {"runs"},
                 {{"runs", "1\nr e p w t 4 many 2 2 1\n"}},
                 "",
                 1,
                 "nettrain: run 1 in runs: no value for the niterations\n"});
    // Runs are read one at a time: the first is carried out and keeps its results although the
    // second is missing, and only then does the program stop with status 1.
    c.push_back({"run_file_ends_early",
                 {"runs"},
                 xor_files("2\n" + run_line("0")),
                 "",
                 1,
                 "Testing\nIteration     0/0      Error 0.500000\nnettrain: runs ends after 1 of 2 runs\n",
                 {{"res.out", UNTRAINED_RESULTS}}});
    // A read error is no short file: a directory as an input stops the run
    // before anything is written.
    c.push_back({"initial_weights_a_directory",
                 {"runs"},
                 {{"runs", "1\n" + run_line("3", "0 0", "res.out", "err.out", "wdir")},
                  {"xor.pat", XOR_PAT},
                  {"wdir/keep", ""}},
                 "",
                 1,
                 "nettrain: can't read file wdir\n",
                 {},
                 {"res.out", "err.out", "t.wts"}});
    // The file named keep is there only to make pdir a directory. The weights are good, so it is
    // the reading of the patterns that fails.
    c.push_back(
        {"patterns_a_directory",
         {"runs"},
         {{"runs", "1\nres.out err.out pdir w.wts t.wts 4 3 2 2 1 0 0\n"}, {"w.wts", ZERO_WTS}, {"pdir/keep", ""}},
         "",
         1,
         "nettrain: can't read file pdir\n",
         {},
         {"res.out", "err.out", "t.wts"}});
    // An output that is an input of the same run, or another output, is
    // refused before anything is written; the inputs stay as they were.
    const std::string RUN_END = " 4 3 2 2 1 0 0\n";
    // One row for each clash. The names stand in the order of the run line, so that files can be
    // put into it as it is, and message is the console text without the program name and the line
    // end.
    const struct {
        const char* name;
        const char* files;  // result error patterns initial trained
        const char* message;
    } SAME[] = {
        {"result_is_the_pattern_file", "xor.pat err.out xor.pat w.wts t.wts",
         "the result file xor.pat is the same file as the pattern file xor.pat"},
        {"error_is_the_pattern_file", "res.out ./xor.pat xor.pat w.wts t.wts",
         "the error file ./xor.pat is the same file as the pattern file xor.pat"},
        {"trained_weights_are_the_pattern_file", "res.out err.out xor.pat w.wts sub/../xor.pat",
         "the trained weight file sub/../xor.pat is the same file as the pattern file xor.pat"},
        {"result_is_the_initial_weight_file", "w.wts err.out xor.pat w.wts t.wts",
         "the result file w.wts is the same file as the initial weight file w.wts"},
        {"error_is_the_initial_weight_file", "res.out w.wts xor.pat w.wts t.wts",
         "the error file w.wts is the same file as the initial weight file w.wts"},
        {"result_is_the_error_file", "same.out same.out xor.pat w.wts t.wts",
         "the result file same.out is the same file as the error file same.out"},
        {"result_is_the_trained_weight_file", "t.wts err.out xor.pat w.wts ./t.wts",
         "the result file t.wts is the same file as the trained weight file ./t.wts"},
        {"error_is_the_trained_weight_file", "res.out t.wts xor.pat w.wts t.wts",
         "the error file t.wts is the same file as the trained weight file t.wts"},
    };
    // A clash has to be found by the file a path leads to and not by its spelling: "./xor.pat" and
    // "sub/../xor.pat" are both xor.pat, and t.wts clashes with ./t.wts before either exists.
    for (const auto& same : SAME) {
        std::map<std::string, std::string> files = xor_files(std::string("1\n") + same.files + RUN_END);
        // Makes the directory sub, without which the path sub/../xor.pat would lead nowhere.
        files["sub/keep"] = "";
        std::vector<std::string> absent;
        // Collects the output names this row uses, none of which may exist after the refusal.
        // Searching within the text also finds t.wts in "./t.wts"; outputs that are inputs are
        // left to the comparison of contents below.
        for (const char* out : {"res.out", "err.out", "same.out", "t.wts"})
            if (std::string(same.files).find(out) != std::string::npos)
                absent.push_back(out);
        // The row asks for three iterations, so a run that was not refused would print its reports
        // and also fail the comparison of the console text.
        c.push_back({same.name,
                     {"runs"},
                     files,
                     "",
                     1,
                     std::string("nettrain: ") + same.message + "\n",
                     {{"xor.pat", XOR_PAT}, {"w.wts", ZERO_WTS}},
                     absent});
    }
    // Devices may take several outputs, and the trained weights may replace
    // the initial ones.
    c.push_back({"devices_for_every_output",
                 {"runs"},
                 xor_files("1\n/dev/null /dev/null xor.pat w.wts /dev/null 4 0 2 2 1 0 0\n"),
                 "",
                 0,
                 "Testing\nIteration     0/0      Error 0.500000\n",
                 {{"xor.pat", XOR_PAT}, {"w.wts", ZERO_WTS}}});
    // Rules and errors: a name that is none of them stops before any run;
    // Adam refuses a decay it cannot correct for, iRprop- a negative step.
    for (const char* bad : {"-rsgd", "-r", "-rBP", "-radam2"})
        c.push_back({std::string("rule_") + (bad[2] ? bad + 2 : "empty"),
                     {bad, "runs"},
                     xor_files("1\n" + run_line("3")),
                     "",
                     1,
                     std::string("nettrain: ") + bad + ": the rule must be bp, adam or rprop\n",
                     {},
                     {"res.out", "err.out", "t.wts"}});
    // Like the names of the rules this is checked while the options are scanned, so no file of the
    // run is touched.
    c.push_back({"error_unknown",
                 {"-x5", "runs"},
                 xor_files("1\n" + run_line("3")),
                 "",
                 1,
                 "nettrain: -x5: the error must be mse or ce\n",
                 {},
                 {"res.out", "err.out", "t.wts"}});
    // Adam divides its first moment by 1 - alpha^t, which is 0 for alpha 1. The check belongs to
    // each run and not to the whole file: run 1 with alpha 0.5 is carried out before run 2 is
    // refused.
    c.push_back({"adam_alpha_one",
                 {"-radam", "runs"},
                 xor_files("2\n" + run_line("0", "0.1 0.5") + run_line("3", "0.1 1", "r2.out", "e2.out")),
                 "",
                 1,
                 "Testing\nIteration     0/0      Error 0.500000\n"
                 "nettrain: run 2 in runs: adam takes alpha (the first moment's decay) from 0 to below 1, not 1\n",
                 {},
                 {"r2.out", "e2.out"}});
    // The rate is the size of a step here, so a negative one makes no sense for this rule. It is
    // refused before any output is opened.
    c.push_back({"rprop_negative_eta",
                 {"-rrprop", "runs"},
                 xor_files("1\n" + run_line("3", "-0.5 0")),
                 "",
                 1,
                 "nettrain: run 1 in runs: rprop takes eta (the first step) from 0 up, not -0.5\n",
                 {},
                 {"res.out", "err.out", "t.wts"}});
    // With eta 0 no rule moves a weight: five epochs leave the weights that
    // no epoch at all leaves.
    for (const char* rule : {"-radam", "-rrprop"})
        c.push_back({std::string("eta_zero_") + (rule + 2),
                     {rule, "-xce", "runs"},
                     xor_files("2\n" + run_line("5", "0 0.9", "r1.out", "e1.out", "w.wts", "t1.wts") +
                                   run_line("0", "0 0.9", "r2.out", "e2.out", "w.wts", "t2.wts"),
                               XOR_START),
                     "",
                     0,
                     "",
                     {},
                     {},
                     {{"t1.wts", "t2.wts"}}});
    // A line ending after its counts takes the learning rate and momentum in
    // force (here the start values), and the next line is read from its
    // first name: both runs train alike.
    c.push_back({"line_without_rates_uses_those_in_force",
                 {"runs"},
                 xor_files("2\nr1.out e1.out xor.pat w.wts t1.wts 4 3 2 2 1\n"
                           "r2.out e2.out xor.pat w.wts t2.wts 4 3 2 2 1 0.15 0.075\n",
                           XOR_START),
                 "",
                 0,
                 "",
                 {},
                 {},
                 {{"t1.wts", "t2.wts"}, {"r1.out", "r2.out"}, {"e1.out", "e2.out"}}});
    return c;
}

// Shows a failed case by its name; printing the fields would fill the report with whole file
// texts.
void PrintTo(const e2e_case& c, std::ostream* os)
{
    *os << c.name;
}

class nettrain_e2e : public testing::TestWithParam<e2e_case> {};

TEST_P(nettrain_e2e, behaves_as_a_user_sees_it)
{
    const e2e_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    for (const auto& [name, text] : c.files) {
        // Names may contain directories, such as wdir/keep or the long ones. For a plain name the
        // parent is the scratch directory itself, and creating what already exists is not an
        // error.
        std::filesystem::create_directories(std::filesystem::path(dir + "/" + name).parent_path());
        write_text_file(dir + "/" + name, text);
    }
    // The keys are handed over as standard input, so without any the program finds its end at once
    // and trains undisturbed.
    const program_run r = run_program(NETTRAIN_PATH, c.args, dir, c.keys, {}, "nettrain");
    EXPECT_EQ(r.status, c.status);
    // Rows that compare files with each other leave the console text open and may give it as
    // empty. In all other rows an empty text is a real expectation, so it must not be skipped
    // there.
    if (!c.console.empty() || c.same.empty()) {
        EXPECT_EQ(r.stderr_text, c.console);
    }
    EXPECT_EQ(r.stdout_text, c.output);
    for (const auto& [name, text] : c.expect_files)
        EXPECT_EQ(read_text_file(dir + "/" + name), text) << name;
    // Checked after the run has ended, so a file made and then left behind by a stopped run is
    // found too.
    for (const auto& name : c.absent)
        EXPECT_FALSE(file_exists(dir + "/" + name)) << name;
    for (const auto& [a, b] : c.same) {
        // Asked for separately, so that two files that were both never written cannot pass for
        // equal.
        EXPECT_TRUE(file_exists(dir + "/" + a)) << a;
        EXPECT_EQ(read_text_file(dir + "/" + a), read_text_file(dir + "/" + b)) << a << " vs " << b;
    }
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(cases, nettrain_e2e, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// The final console line of a run: "Iteration %5d/%-5d  Error %f\n".
double final_error(const std::string& console, std::size_t nth_run)
{
    // Each run prints a heading line and then one line of reports joined by carriage returns. A
    // step of the loop therefore goes over the line end of the heading, the next "Iteration" and
    // the line end of the final report; the next run starts from there.
    std::size_t pos = 0;
    for (std::size_t i = 0; i <= nth_run; ++i) {
        // The search starts one further on because pos is at the line end of the run before, which
        // would otherwise be found again.
        pos = console.find('\n', pos + 1);
        pos = console.find("Iteration", pos);
        pos = console.find('\n', pos);
        // One check is enough for the three searches: a search that starts at npos finds nothing
        // either, so a failure is carried to the end of the step.
        if (pos == std::string::npos)
            return -1;
    }
    // Searching backwards from the line end gives the last report, not the first of those joined
    // in the line. The 6 is the length of "Error " with its blank, and strtod stops at the line
    // end.
    const std::size_t start = console.rfind("Error ", pos);
    return std::strtod(console.c_str() + start + 6, nullptr);
}

// An example consists of a run file with two runs, the start weights and a pattern file that is
// named after its directory. The weights written by the first run are the input of the second.
struct example_case {
    std::string name;
    std::string dir;
    std::string run_file;
    std::vector<std::string> options;
    // Must agree with the goal the program uses: the default of 0.02, or the number of the -d
    // option where one is given.
    double goal;
    std::string trained;  // run 1's trained weights, run 2's input
    std::string tested;   // run 2's trained weights
};

void PrintTo(const example_case& c, std::ostream* os)
{
    *os << c.name;
}

class shipped_example : public testing::TestWithParam<example_case> {};

// Each example trains below its goal in its first run; its second run tests
// the trained weights with eta and alpha 0, so they come out unchanged.
TEST_P(shipped_example, learns_then_tests)
{
    // The example is run on copies, so the outputs that its run file names never land among the
    // sources.
    const example_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    const std::string src = std::string(EXAMPLES_DIR) + "/" + c.dir;
    // The pattern file is found by rule: directory xor holds xor.pat. An example added to the list
    // has to follow it and call its first weights start.wts.
    for (const auto& name : {c.run_file, std::string("start.wts"), c.dir + ".pat"})
        write_text_file(dir + "/" + name, read_text_file(src + "/" + name));
    // The options go in front, as nettrain does not look at any that follow the run file.
    std::vector<std::string> args = c.options;
    args.push_back(c.run_file);
    const program_run r = run_program(NETTRAIN_PATH, args, dir, "", {}, "nettrain");
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    // Position 0 and not just somewhere: nothing may be printed before the heading, for example
    // that patterns are missing.
    EXPECT_EQ(r.stderr_text.find("Training...\n"), 0u);
    EXPECT_NE(r.stderr_text.find("Testing\n"), std::string::npos);
    // The number counts from 0: this is the training run, the next line the test with its weights.
    // The whole console text is shown if one fails.
    EXPECT_LT(final_error(r.stderr_text, 0), c.goal) << r.stderr_text;
    EXPECT_LT(final_error(r.stderr_text, 1), c.goal) << r.stderr_text;
    // Equal bytes also show that weights come through writing and reading again without a change
    // in any printed digit.
    EXPECT_EQ(read_text_file(dir + "/" + c.trained), read_text_file(dir + "/" + c.tested));
    remove_scratch_dir(dir);
}

// The goal of the encoder stands here twice, as an option for the program and as a number for the
// test; the two have to be changed together.
INSTANTIATE_TEST_SUITE_P(
    examples, shipped_example,
    testing::Values(example_case{"xor", "xor", "xor.run", {}, 0.02, "xor1.wts", "xor2.wts"},
                    example_case{
                        "encoder", "encoder", "encoder.run", {"-d0.002"}, 0.002, "encoder1.wts", "encoder2.wts"}),
    [](const auto& info) { return info.param.name; });

// -rbp and -xmse are what nettrain does without them, to the byte.
TEST(nettrain_rules, bp_and_mse_named_are_the_default)
{
    // Console and files of the first round, the one without any of the two options, to which the
    // later rounds are compared.
    std::string first;
    // The empty list must stay first, since it is the default that the others are measured by. The
    // last two differ only in their order, which must not matter.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-rbp", "-xmse"}, {"-xmse", "-rbp"}}) {
        const std::string dir = make_scratch_dir();
        // Run 1 trains for up to 400 iterations, and run 2 reads its t.wts for one more with rates
        // of 0, so the comparison covers weights that went through a file as well.
        for (const auto& [name, text] :
             xor_files("2\n" + run_line("400", "0.5 0.9") + run_line("1", "0 0", "r2.out", "e2.out", "t.wts", "t2.wts"),
                       XOR_START))
            write_text_file(dir + "/" + name, text);
        std::vector<std::string> args = options;
        // A report every 7 iterations puts the course of the training into the error file, so two
        // trainings that differ on the way but end alike are still told apart.
        args.insert(args.end(), {"-e7", "runs"});
        const program_run r = run_program(NETTRAIN_PATH, args, dir, "", {}, "nettrain");
        ASSERT_EQ(r.status, 0) << r.stderr_text;
        // Everything goes into one text, with a heading for each file, so that a single comparison
        // covers it all and the difference shown tells which file it is in.
        std::string all = r.stderr_text;
        for (const char* name : {"res.out", "err.out", "t.wts", "r2.out", "e2.out", "t2.wts"})
            all += std::string("\n== ") + name + "\n" + read_text_file(dir + "/" + name);
        // Holds in the first round only, as the headings keep the text from being empty. That
        // round is then compared with itself and passes.
        if (first.empty())
            first = all;
        EXPECT_EQ(all, first);
        remove_scratch_dir(dir);
    }
}

// Hundreds of runs in one run file, each its own arrays: the sanitizer build
// reports any memory a run leaves behind as a failure.
TEST(nettrain_chained, many_runs_in_one_file)
{
    // All the runs share one directory and write the same result and error files, each over the
    // one before. Only the weight files have a name per run.
    const std::string dir = make_scratch_dir();
    std::string runs = "300\n";
    for (int i = 0; i < 300; ++i) {
        // Room to spare: the longest line, with w298.wts and w299.wts, has 60 characters.
        char line[128];
        // Run i reads what run i - 1 wrote, so the runs form a chain and one that writes no
        // weights stops the next. Run 0 reads w-1.wts, which is written below.
        std::snprintf(line, sizeof line, "res.out err.out xor.pat w%d.wts w%d.wts %d 2 2 2 1 0.5 0.9\n", i - 1, i,
                      i % 2 ? 5 : 4);
        runs += line;
    }
    write_text_file(dir + "/runs", runs);
    // The lone 1 begins a fifth pattern that never ends. The even runs ask for four patterns and
    // do not come to it.
    write_text_file(dir + "/xor.pat", XOR_PAT + "1\n");
    write_text_file(dir + "/w-1.wts", XOR_START);
    const program_run r = run_program(NETTRAIN_PATH, {"runs"}, dir, "", {}, "nettrain");
    // Only the last 2000 characters, as 300 runs print a lot and the reason for a failure stands
    // near the end.
    EXPECT_EQ(r.status, 0) << r.stderr_text.substr(r.stderr_text.size() > 2000 ? r.stderr_text.size() - 2000 : 0);
    // Written by the last of the runs, so it is there only if the chain held to its end.
    EXPECT_TRUE(file_exists(dir + "/w299.wts"));
    // Odd runs announce five patterns and find four and a half.
    EXPECT_NE(r.stderr_text.find("nettrain:  4 out of 5 patterns read\n"), std::string::npos);
    remove_scratch_dir(dir);
}

}  // namespace
