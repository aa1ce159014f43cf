/*
 * Runs a command-line option scanner over lists of arguments and compares every step it reports
 * with an expected string. The helper steps drives one scan to its end and writes each step as a
 * word, so a single comparison covers the order, the values and the text shown for messages. A
 * table of cases feeds one parameterized test; a separate test calls the scanner again after its
 * end.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "option_scan.h"

namespace {

// A table like a program's: letters with and without values, long names
// with and without values, one option with both.
const option_spec OPTIONS[] = {
    {'t', nullptr, true}, {'n', nullptr, false},      {'c', nullptr, false},
    {'l', "label", true}, {0, "missing", true},       {0, "regression", false},
    {0, "help", false},   {'o', nullptr, true, true}, {0, "mark", true, true},
};

// Every step of a scan, one word each: "t=0.3" for an option (by its label
// without dashes), "@x" for an operand, "?shown", "!shown" for a missing
// value, "=shown" for a value given to an option that takes none.
std::string steps(std::vector<std::string> args, bool numbers_are_operands = false)
{
    // The scanner takes char* like main's argv. args is a copy owned by this function, so the
    // pointers are writable and stay valid for the whole scan; args must not grow once they are
    // taken.
    std::vector<char*> argv;
    std::string program = "prog";
    argv.push_back(program.data());
    for (std::string& a : args)
        argv.push_back(a.data());
    // The closing null pointer, as main gets it; the count passed below leaves it out.
    argv.push_back(nullptr);
    option_scanner s = start_option_scan(static_cast<int>(args.size()) + 1, argv.data(), OPTIONS);
    s.numbers_are_operands = numbers_are_operands;
    std::string out;
    // A scanner that stopped advancing would loop for ever. After 100 steps the result ends in
    // "(no end)", which no case expects, so the test fails instead of hanging.
    for (int guard = 0; guard < 100; ++guard) {
        const scan_step step = next_option(s);
        if (step == SCAN_END)
            return out;
        if (!out.empty())
            out += ' ';
        switch (step) {
        case SCAN_OPTION:
            // Cuts the label's dashes: one for an option with a letter, two for one with only a
            // long name. An option with both is labelled by its letter, so --label=a=b is expected
            // as l=a=b.
            out += option_label(*s.option).substr(s.option->letter != 0 ? 1 : 2);
            // A null value means the option takes none; an empty one still writes the equals sign.
            // That is how "n" and "o=" stay apart in the expectations.
            if (s.value != nullptr)
                out += std::string("=") + s.value;
            out += "(" + s.shown + ")";
            break;
        case SCAN_OPERAND:
            out += std::string("@") + s.operand;
            break;
        case SCAN_UNKNOWN:
            out += "?" + s.shown;
            break;
        case SCAN_MISSING_VALUE:
            out += "!" + s.shown;
            break;
        default:
            out += "=" + s.shown;
            break;
        }
    }
    return out + " (no end)";
}

struct scan_case {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> args;
    bool numbers_are_operands;
    std::string steps;
};

// googletest finds this by the argument's type, so it has to stay in scan_case's namespace.
// Failures then print the case's name.
void PrintTo(const scan_case& c, std::ostream* os)
{
    *os << c.name;
}

// The text in parentheses joins an option to its value however they were typed: "-t" "0.3" is
// expected as -t0.3, and "--missing" "drop" as --missing=drop. A new case needs args, the number
// flag and the exact words, parted by single blanks.
const scan_case CASES[] = {
    {"nothing", {}, false, ""},
    {"value_attached", {"-t0.3", "a"}, false, "t=0.3(-t0.3) @a"},
    {"value_as_the_next_argument", {"-t", "0.3", "a"}, false, "t=0.3(-t0.3) @a"},
    {"next_argument_taken_even_when_it_looks_like_an_option", {"-t", "-n"}, false, "t=-n(-t-n)"},
    {"empty_next_argument_is_a_value", {"-t", "", "a"}, false, "t=(-t) @a"},
    {"value_missing_at_the_end", {"a", "-t"}, false, "@a !-t"},
    {"operands_and_options_mixed", {"a", "-n", "b", "-t1", "c"}, false, "@a n(-n) @b t=1(-t1) @c"},
    {"letters_clustered", {"-nc", "-ct5"}, false, "n(-n) c(-c) c(-c) t=5(-t5)"},
    {"cluster_ending_in_a_letter_with_its_value_next", {"-nt", "7"}, false, "n(-n) t=7(-t7)"},
    {"long_with_equals", {"--missing=drop"}, false, "missing=drop(--missing=drop)"},
    {"long_with_the_next_argument", {"--missing", "drop", "x"}, false, "missing=drop(--missing=drop) @x"},
    {"long_with_an_empty_value", {"--missing="}, false, "missing=(--missing=)"},
    {"long_value_missing_at_the_end", {"--missing"}, false, "!--missing"},
    {"long_value_keeps_later_equals", {"--label=a=b"}, false, "l=a=b(--label=a=b)"},
    {"long_name_of_a_letter", {"--label", "species"}, false, "l=species(--label=species)"},
    {"long_without_value", {"--regression", "x"}, false, "regression(--regression) @x"},
    {"long_without_value_given_one", {"--regression=yes"}, false, "=--regression=yes"},
    {"long_unknown_shown_whole", {"--helpme", "--missing-x=1"}, false, "?--helpme ?--missing-x=1"},
    {"long_prefix_is_not_the_option", {"--miss=drop", "--hel"}, false, "?--miss=drop ?--hel"},
    {"unknown_letter_shown_as_typed", {"-q1", "a"}, false, "?-q1 @a"},
    {"unknown_letter_in_a_cluster", {"-nq"}, false, "n(-n) ?-q"},
    {"double_dash_ends_options", {"-n", "--", "-t", "--help", "--"}, false, "n(-n) @-t @--help @--"},
    {"double_dash_as_a_value", {"-t", "--", "-n"}, false, "t=--(-t--) n(-n)"},
    {"lone_dash_is_an_operand", {"-", "-n"}, false, "@- n(-n)"},
    {"negative_number_is_an_option_by_default", {"-5"}, false, "?-5"},
    {"negative_numbers_as_operands", {"-5", "-.5", "-n", "-t", "-2"}, true, "@-5 @-.5 n(-n) t=-2(-t-2)"},
    {"dot_alone_is_still_an_option", {"-.x"}, true, "?-.x"},
    {"optional_value_attached", {"-ox.png", "--mark=m"}, false, "o=x.png(-ox.png) mark=m(--mark=m)"},
    {"optional_value_alone_is_empty", {"-o", "x.png", "--mark", "m"}, false, "o=(-o) @x.png mark=(--mark) @m"},
    {"optional_value_at_the_end", {"a", "-o"}, false, "@a o=(-o)"},
    {"optional_value_ends_a_cluster", {"-no", "-nox"}, false, "n(-n) o=(-o) n(-n) o=x(-ox)"},
};

class option_scan : public testing::TestWithParam<scan_case> {};

TEST_P(option_scan, reads_the_command_line_as_getopt_does)
{
    const scan_case& c = GetParam();
    EXPECT_EQ(steps(c.args, c.numbers_are_operands), c.steps);
}

INSTANTIATE_TEST_SUITE_P(cases, option_scan, testing::ValuesIn(CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// After the end, the scan stays at the end.
TEST(option_scan_end, is_final)
{
    // An array, because a string literal does not convert to char*.
    char program[] = "prog";
    char* argv[] = {program, nullptr};
    option_scanner s = start_option_scan(1, argv, OPTIONS);
    EXPECT_EQ(next_option(s), SCAN_END);
    EXPECT_EQ(next_option(s), SCAN_END);
}

}  // namespace
