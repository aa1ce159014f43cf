// netinit run as a user runs it: the weights it writes for fixed seeds, the
// file it replaces, the counts it refuses (as nettrain refuses them) and
// its options.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"

namespace {

// Printed on standard error with status 1: whole when there are not three or four plain arguments,
// and behind a message of its own when an option is unknown.
const std::string USAGE = "Usage:  netinit [-sSEED] [-rR] ninputs nhidden noutputs [file]\n"
                          "   -sSEED  =>  seed of the random weights (default 1)\n"
                          "   -rR     =>  weights uniform in -R..R (default 1/sqrt(n + 1) for units of n inputs)\n";
// The longer text of --help. It goes to standard output with status 0, so a case that mixed up the
// two texts would fail on both streams.
const std::string HELP = "Usage:  netinit [-sSEED] [-rR] ninputs nhidden noutputs [file]\n"
                         "   -sSEED     =>  seed of the random weights (default 1)\n"
                         "   -rR        =>  weights uniform in -R..R (default 1/sqrt(n + 1) for units of n inputs)\n"
                         "   --         =>  the arguments after it are not options\n"
                         "   --help     =>  show this help and exit\n"
                         "   --version  =>  show the version and exit\n";
// Expected for counts that are readable 16-bit numbers but make no network; a count that is no
// such number gets a message naming it instead.
const std::string SORRY = "Sorry! Not enough memory for nodes\n";

// Seed 1, 2-2-1: the nine weights at 1/sqrt(3), each followed by a blank.
const std::string XOR_SEED_1 = "0.0768587 0.283804 0.543867 -0.0642484 -0.0643576 0.303564 0.435725 0.0266357 "
                               "-0.247673 ";

// FNV-1a, 64 bits: a checksum to pin a file too long to write out here.
uint64_t fnv1a(const std::string& s)
{
    // The start value and the multiplier below are the standard 64-bit FNV constants. An empty
    // string gives the start value back, and the products wrap modulo 2^64, as unsigned arithmetic
    // defines.
    uint64_t h = 0xcbf29ce484222325u;
    for (const char c : s) {
        // Without the cast a byte above 127 would be sign-extended where char is signed, flip the
        // upper 56 bits of h as well and give another checksum on such platforms.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3u;
    }
    return h;
}

// Filled by position from brace lists, so the order of the fields matters. Both streams are
// compared whole: an empty output or messages means that the stream must stay silent.
struct netinit_case {
    std::string name;
    std::vector<std::string> args;
    int status = 0;
    std::string output;    // standard output
    std::string messages;  // standard error
};

// The name of each case becomes part of a GoogleTest test name, so it must be unique and hold only
// letters, digits and underscores.
std::vector<netinit_case> cases()
{
    std::vector<netinit_case> c;
    // A 2-2-1 network has 2 * (2 + 1) hidden and 1 * (2 + 1) output weights, nine in all. Units of
    // both layers have two inputs, so one default range serves both.
    c.push_back({"seed_1_to_standard_output", {"2", "2", "1"}, 0, XOR_SEED_1, ""});
    // A file name of "-" stands for standard output, and seed 1 given explicitly must match the
    // default.
    c.push_back({"seed_1_attached", {"-s1", "2", "2", "1", "-"}, 0, XOR_SEED_1, ""});
    // The same random numbers as for XOR_SEED_1, scaled to another range: the second weight is
    // 0.283804 * 0.5 * sqrt(3) = 0.245782.
    c.push_back({"range_for_both_layers",
                 {"-r0.5", "2", "2", "1"},
                 0,
                 "0.0665615 0.245782 0.471003 -0.0556408 -0.0557353 0.262894 0.377349 0.0230672 -0.214491 ",
                 ""});
    // Unequal layers: 1 * (1 + 1) hidden weights and 2 * (1 + 1) output weights make the six
    // numbers.
    c.push_back({"other_seed_and_range",
                 {"-s7", "-r0.25", "1", "1", "2"},
                 0,
                 "-0.0550851 -0.241606 0.20038 0.0414651 -0.023779 -0.125284 ",
                 ""});
    // 2^64 - 1, the top of the accepted range; one more would not fit the 64 bits.
    c.push_back(
        {"largest_seed", {"-s18446744073709551615", "1", "1", "1"}, 0, "0.557119 0.583501 -0.396712 -0.10432 ", ""});
    // The counts nettrain refuses, with its message.
    c.push_back({"zero_inputs", {"0", "2", "1"}, 1, "", SORRY});
    c.push_back({"zero_outputs", {"2", "2", "0"}, 1, "", SORRY});
    // The -3 begins like an option but has to be read as a count, and so ends in SORRY and not in
    // the message for an unknown option.
    c.push_back({"negative_hidden", {"2", "-3", "1"}, 1, "", SORRY});
    // An output unit holds one weight per hidden unit and a bias, so 16383 hidden units need rows
    // of 16384. The next case is the same limit one layer down.
    c.push_back({"hidden_16383_exceeds_the_output_rows", {"2", "16383", "1"}, 1, "", SORRY});
    c.push_back({"inputs_16383_exceed_the_hidden_rows", {"16383", "2", "1"}, 1, "", SORRY});
    // With two hidden units the rows are short here, so this case pins a limit on the number of
    // outputs itself.
    c.push_back({"outputs_16384", {"2", "2", "16384"}, 1, "", SORRY});
    // Cut to 16 bits, 70000 would become 4464, a count that passes for a good one; hence the
    // message that names the range.
    c.push_back(
        {"count_outside_16_bits", {"2", "2", "70000"}, 1, "", "netinit: noutputs 70000 is outside -32768..32767\n"});
    // The leading 2 must not be taken with the rest dropped: the whole argument has to be a
    // number.
    c.push_back({"count_not_a_number", {"2x", "2", "1"}, 1, "", "netinit: 2x: ninputs must be a whole number\n"});
    // Options.
    c.push_back({"seed_not_a_number",
                 {"-sx", "2", "2", "1"},
                 1,
                 "",
                 "netinit: -sx: the seed must be a whole number from 0 to 18446744073709551615\n"});
    c.push_back({"seed_as_the_next_argument", {"-s", "1", "2", "2", "1"}, 0, XOR_SEED_1, ""});
    // The same six weights as other_seed_and_range, which shows that the place of the options and
    // the blank after the letter change nothing.
    c.push_back({"options_apart_after_the_counts",
                 {"1", "1", "2", "-s", "7", "-r", "0.25"},
                 0,
                 "-0.0550851 -0.241606 0.20038 0.0414651 -0.023779 -0.125284 ",
                 ""});
    c.push_back({"seed_missing_at_the_end",
                 {"2", "2", "1", "-s"},
                 1,
                 "",
                 "netinit: -s: the seed must be a whole number from 0 to 18446744073709551615\n"});
    // The empty argument is the value of -s and is refused as such. Were it skipped, the first 2
    // would become the seed and only two counts would be left.
    c.push_back({"seed_empty",
                 {"-s", "", "2", "2", "1"},
                 1,
                 "",
                 "netinit: -s: the seed must be a whole number from 0 to 18446744073709551615\n"});
    // The double dash itself must not be counted as an argument, or there would be four and 1
    // would be taken as the file name.
    c.push_back({"negative_count_after_double_dash", {"--", "2", "-3", "1"}, 1, "", SORRY});
    // The C library's strtoull takes "-1" and wraps it to 18446744073709551615, the largest seed,
    // so a sign has to be refused separately.
    c.push_back({"seed_negative",
                 {"-s-1", "2", "2", "1"},
                 1,
                 "",
                 "netinit: -s-1: the seed must be a whole number from 0 to 18446744073709551615\n"});
    // Each range refused: its arguments before the counts, and the option as
    // the message shows it.
    const std::vector<std::pair<std::string, std::vector<std::string>>> ranges = {{"zero", {"-r0"}},
                                                                                  {"negative", {"-r-1"}},
                                                                                  {"inf", {"-rinf"}},
                                                                                  {"too_large", {"-r1e39"}},
                                                                                  {"too_small", {"-r1e-50"}},
                                                                                  {"empty", {"-r", ""}},
                                                                                  {"negative_apart", {"-r", "-1"}}};
    for (const auto& [name, r] : ranges) {
        // A copy, as the message below still needs the option without the counts.
        std::vector<std::string> args = r;
        args.insert(args.end(), {"2", "2", "1"});
        // The message joins the letter and a separate value: "-r" and "-1" are shown as "-r-1",
        // just as in the attached case. 1e39 lies above the largest single-precision number and
        // 1e-50 below the smallest, where it would turn into 0.
        c.push_back({"range_" + name, args, 1, "",
                     "netinit: " + r[0] + (r.size() > 1 ? r[1] : "") +
                         ": the range must be a number above 0 (and within single precision)\n"});
    }
    c.push_back({"range_missing_at_the_end",
                 {"2", "2", "1", "-r"},
                 1,
                 "",
                 "netinit: -r: the range must be a number above 0 (and within single precision)\n"});
    c.push_back({"unknown_option", {"-x", "2", "2", "1"}, 1, "", "netinit: -x: unknown option\n" + USAGE});
    c.push_back({"no_arguments", {}, 1, "", USAGE});
    c.push_back({"two_counts", {"2", "2"}, 1, "", USAGE});
    c.push_back({"five_arguments", {"2", "2", "1", "a.wts", "b.wts"}, 1, "", USAGE});
    c.push_back({"help", {"--help"}, 0, HELP, ""});
    // The version is joined by literal concatenation, so the macro must expand to a string
    // literal.
    c.push_back({"version", {"--version"}, 0, "netinit (nettools) " NETTOOLS_VERSION "\n", ""});
    c.push_back({"unwritable_file",
                 {"2", "2", "1", "no/such/dir/w.wts"},
                 1,
                 "",
                 "netinit: can't write file no/such/dir/w.wts\n"});
    // On Linux /dev/full opens normally and fails each write with "no space left", so the error
    // shows only when the data is really written out.
    c.push_back({"full_disk", {"2", "2", "1", "/dev/full"}, 1, "", "netinit: can't write file /dev/full\n"});
    return c;
}

// GoogleTest finds this overload through the type's namespace and prints the name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const netinit_case& c, std::ostream* os)
{
    *os << c.name;
}

class netinit_e2e : public testing::TestWithParam<netinit_case> {};

TEST_P(netinit_e2e, writes_or_refuses_as_a_user_sees_it)
{
    const netinit_case& c = GetParam();
    const std::string dir = make_scratch_dir();
    const program_run r = run_program(NETINIT_PATH, c.args, dir, "", {}, "netinit");
    // EXPECT and not ASSERT: after a difference the other two checks still report, and the scratch
    // directory is still removed.
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.stdout_text, c.output);
    EXPECT_EQ(r.stderr_text, c.messages);
    remove_scratch_dir(dir);
}

INSTANTIATE_TEST_SUITE_P(cases, netinit_e2e, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// The digits example's shape: the same bytes in every build and on every
// run (the checksum is pinned), written to a file as to the standard output.
TEST(netinit, digits_shape_seed_1_is_pinned)
{
    const std::string dir = make_scratch_dir();
    const program_run out = run_program(NETINIT_PATH, {"-s1", "64", "32", "10"}, dir, "", {}, "netinit");
    ASSERT_EQ(out.status, 0) << out.stderr_text;
    // 32 * 65 + 10 * 33 = 2410 weights. The length is checked beside the checksum because it tells
    // a missing or longer number from a changed digit.
    EXPECT_EQ(out.stdout_text.size(), 24693u);
    EXPECT_EQ(fnv1a(out.stdout_text), 0x65e9b4ef8c53d945u);
    const program_run to_file =
        run_program(NETINIT_PATH, {"-s1", "64", "32", "10", "start.wts"}, dir, "", {}, "netinit");
    ASSERT_EQ(to_file.status, 0) << to_file.stderr_text;
    EXPECT_EQ(to_file.stdout_text, "");
    EXPECT_EQ(read_text_file(dir + "/start.wts"), out.stdout_text);
    remove_scratch_dir(dir);
}

// An existing file is replaced whole and keeps its permissions; nettrain
// then trains from it.
TEST(netinit, replaces_a_file_that_nettrain_reads)
{
    namespace fs = std::filesystem;
    const std::string dir = make_scratch_dir();
    // Far longer than the nine weights, so a file written over without being cut would keep a tail
    // of x and fail the comparison.
    write_text_file(dir + "/w.wts", std::string(100000, 'x'));
    // Mode 0640 differs from the 0644 that a new file gets under the common umask of 022, so a
    // file made anew without its old mode would show.
    fs::permissions(dir + "/w.wts", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const program_run r = run_program(NETINIT_PATH, {"2", "2", "1", "w.wts"}, dir, "", {}, "netinit");
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(read_text_file(dir + "/w.wts"), XOR_SEED_1);
    EXPECT_EQ(fs::status(dir + "/w.wts").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    write_text_file(dir + "/xor.pat", "0 0 0 1\n0 1 1 2\n1 0 1 3\n1 1 0 4\n");
    // One run: results, errors, patterns, initial and trained weights, then 4 patterns, at most
    // 2000 iterations, the 2-2-1 shape, learning rate 0.5 and momentum 0.9.
    write_text_file(dir + "/runs", "1\nres.out err.out xor.pat w.wts t.wts 4 2000 2 2 1 0.5 0.9\n");
    const program_run t = run_program(NETTRAIN_PATH, {"runs"}, dir, "", {}, "nettrain");
    ASSERT_EQ(t.status, 0) << t.stderr_text;
    // The error log's first line is iteration 0; the last, the final error.
    std::istringstream log(read_text_file(dir + "/err.out"));
    // Starting at -1 makes an empty log fail the check for iteration 0 below.
    int first_iteration = -1, iteration = 0;
    double first_error = 0.0, error = 0.0;
    log >> first_iteration >> first_error;
    // Keeps the last pair. The blank line before the final error is skipped as white space, and at
    // the end of the text the failed reads leave error as it was.
    while (log >> iteration >> error) {
    }
    EXPECT_EQ(first_iteration, 0);
    EXPECT_LT(error, 0.02) << "trained from netinit's weights to the default goal";
    // Asked for besides the goal, so that weights which already met it without any learning would
    // not pass.
    EXPECT_LT(error, first_error);
    remove_scratch_dir(dir);
}

}  // namespace
