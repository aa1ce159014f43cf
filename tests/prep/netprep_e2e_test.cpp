// netprep run as a user runs it: bad input refused with its place and
// status 1, the output directory left as it was; the iris example from its
// CSV file to a held-out score; new rows prepared as prep.txt says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

// Runs the netprep program in scratch directories and compares its status, its streams and the
// files it writes with exact expectations. Refusals come from one table: rows_of and bad_cases
// build inputs, and netprep_refuses runs each of them twice, with and without an existing output
// directory. The later tests go the other way, from a CSV file to the pattern, weight and run
// files, and on through nettrain and netscore to a score. They keep no state in common: a scratch
// directory is made by each test and removed at its end. EXAMPLES_DIR, NETTOOLS_VERSION and the
// program paths are macros that have to be defined outside this code.
const std::string IRIS = std::string(EXAMPLES_DIR) + "/iris/iris.csv";

// Operands are given as bare names relative to dir, which is why the expected messages can hold
// "data.csv" and not a path that changes from run to run. The environment list is empty here; the
// thread test calls run_program itself because it has to set OMP_NUM_THREADS.
program_run netprep(const std::vector<std::string>& args, const std::string& dir)
{
    return run_program(NETPREP_PATH, args, dir, "", {}, "netprep");
}

// One refused input. The test writes csv to data.csv, puts the options before the operands
// "data.csv out" and compares standard error with message as a whole, so notices printed before
// the error belong in message too.
struct bad_case {
    // Becomes part of the test's name, so it must be unique in the table and hold just letters,
    // digits and underscores, as GoogleTest demands of parameter names.
    std::string name;
    std::string csv;  // data.csv
    std::vector<std::string> options;
    std::string message;  // the whole standard error text
};

// A file of n data rows below a header of two columns, x counting from 0 and the label
// alternating. Data row i is file row i + 2: rows_of(3) holds 0,even in row 2, 1,odd in row 3 and
// 2,even in row 4. With n of 2 or more both classes occur, so a refusal is not about a single
// class.
std::string rows_of(int n)
{
    std::string text = "x,label\n";
    for (int i = 0; i < n; ++i)
        text += std::to_string(i) + "," + (i % 2 == 0 ? "even" : "odd") + "\n";
    return text;
}

// Builds the table in code, not as one constant list, since some entries are computed: the long
// file with its row number and the loop over the non-finite spellings. Row numbers in the messages
// count the header as row 1, so the row appended to head is row 3.
std::vector<bad_case> bad_cases()
{
    // A valid header and first data row. Used alone it has a single class and would be refused for
    // that, so the option cases built on it also show that a bad option is reported before the
    // data's faults.
    const std::string head = "a,b,c\n1,2,x\n";
    // The ending of the messages about missing values. It carries the final newline, so a case
    // that appends drop must not add one.
    const std::string drop = " (--missing=drop drops the rows that have one)\n";
    std::vector<bad_case> c;
    c.push_back(
        {"not_a_number", head + "3,abc,y\n", {}, "netprep: data.csv: row 3, column 2 (b): \"abc\" is not a number\n"});
    // The delimiter is not given, so the notice about semicolons comes first and is part of the
    // expected text. In the cases with --decimal-comma below, the same kind of file gives no such
    // notice.
    c.push_back({"decimal_comma",
                 "a;b;c\n1;2,5;x\n",
                 {},
                 "netprep: data.csv: cells separated by semicolons (found in the first row)\n"
                 "netprep: data.csv: row 2, column 2 (b): \"2,5\" is not a number (--decimal-comma reads a comma as "
                 "the decimal mark)\n"});
    c.push_back({"decimal_point_with_decimal_comma",
                 "a;b;c\n1;2.5;x\n",
                 {"--decimal-comma"},
                 "netprep: data.csv: row 2, column 2 (b): \"2.5\" is not a number (with --decimal-comma the decimal "
                 "mark is a comma)\n"});
    // A cell of two commas is no number under either reading, so the message carries no hint about
    // the decimal mark, unlike the case of 2.5 above.
    c.push_back({"two_commas_with_decimal_comma",
                 "a;b;c\n1;2,5,0;x\n",
                 {"--decimal-comma"},
                 "netprep: data.csv: row 2, column 2 (b): \"2,5,0\" is not a number\n"});
    // Grouping points are not accepted beside a decimal comma: 1.234,5 is refused, not read as
    // 1234.5. Here too the hint about the decimal mark is left out.
    c.push_back({"thousands_point_with_decimal_comma",
                 "a;b;c\n1;1.234,5;x\n",
                 {"--decimal-comma"},
                 "netprep: data.csv: row 2, column 2 (b): \"1.234,5\" is not a number\n"});
    // The comma as a delimiter, given, is kept: the decimal commas stand in quotes then.
    c.push_back({"decimal_comma_in_a_comma_file",
                 "a,b,c\n\"1,5\",2,x\n\"2,5\",\"0.5\",y\n",
                 {"--decimal-comma", "-d,"},
                 "netprep: data.csv: row 3, column 2 (b): \"0.5\" is not a number (with --decimal-comma the decimal "
                 "mark is a comma)\n"});
    c.push_back({"question_mark_without_na",
                 head + "3,?,y\n",
                 {},
                 "netprep: data.csv: row 3, column 2 (b): \"?\" is not a number\n"});
    // The list's words decide what counts as missing, and the message quotes the word found.
    // Without --missing=drop such a cell still stops the run; the message just changes from "is
    // not a number" to one that names the remedy.
    c.push_back({"question_mark_with_na",
                 head + "3,?,y\n",
                 {"--na=?,NA,-"},
                 "netprep: data.csv: row 3, column 2 (b): \"?\", a missing value" + drop});
    c.push_back({"dash_label_with_na",
                 head + "3,4,-\n",
                 {"--na", "?,NA,-"},
                 "netprep: data.csv: row 3, column 3 (c): \"-\", a missing value" + drop});
    c.push_back({"word_with_na",
                 head + "3,n/a,y\n",
                 {"--na=n/a, NA"},
                 "netprep: data.csv: row 3, column 2 (b): \"n/a\", a missing value" + drop});
    // A list given with --na replaces the built-in NA and does not add to it, so NA falls through
    // to the check for numbers and fails there.
    c.push_back({"na_not_in_the_list",
                 head + "3,NA,y\n",
                 {"--na=?"},
                 "netprep: data.csv: row 3, column 2 (b): \"NA\" is not a number\n"});
    // An empty cell stays a missing value even with an empty list; --na= takes away the words, not
    // the emptiness.
    c.push_back({"empty_cell_missing_with_any_list",
                 head + "3,,y\n",
                 {"--na="},
                 "netprep: data.csv: row 3, column 2 (b): an empty cell" + drop});
    // Each row is missing for another reason: an empty cell, "?" and "-". The message counts the 3
    // rows and lists the kinds of cell, with the empty one first.
    c.push_back({"every_row_dropped_by_the_words",
                 "a,b,c\n1,,x\n?,2,y\n-,3,y\n",
                 {"--missing=drop", "--na=?,-"},
                 "netprep: data.csv: no rows left once the 3 rows with an empty, \"?\" or \"-\" cell are dropped\n"});
    // Files that are no text, and bytes in names and cells shown escaped.
    c.push_back({"nul_byte",
                 std::string("a,b,c\n1,2,x\n3,\0,y\n", 17),
                 {},
                 "netprep: data.csv: not a text CSV file (a NUL byte at byte 15)\n"});
    // Byte 1, 0x89, is already invalid as UTF-8, yet the message names the NUL at byte 9: a NUL is
    // reported in preference to bad UTF-8. The eight bytes before it are the start of a PNG file.
    c.push_back({"binary_file",
                 std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
                 {},
                 "netprep: data.csv: not a text CSV file (a NUL byte at byte 9)\n"});
    // The first two lines are 12 bytes and "3,4,caf" is 7, so 0xe9 is byte 20. In UTF-8 it would
    // have to be followed by continuation bytes, and a newline is not one.
    c.push_back(
        {"latin1_file",
         "a,b,c\n1,2,x\n3,4,caf\xe9\n",
         {},
         "netprep: data.csv: not a text CSV file (invalid UTF-8 at byte 20; iconv -f LATIN1 -t UTF-8 converts a "
         "Latin-1 file)\n"});
    // 0xc3 opens a two-byte character and the file ends there. A character cut off by the end of
    // the file is invalid at its first byte, not forgiven as incomplete.
    c.push_back(
        {"utf8_cut_at_the_end",
         "a,b,c\n1,2,x\n3,4,caf\xc3",
         {},
         "netprep: data.csv: not a text CSV file (invalid UTF-8 at byte 20; iconv -f LATIN1 -t UTF-8 converts a "
         "Latin-1 file)\n"});
    // 0xc0 0xaf would be an overlong spelling of "/", which UTF-8 forbids. The error is placed at
    // the first of the two bytes, 6 + 4 + 1 = 11.
    c.push_back(
        {"overlong_utf8",
         "a,b,c\n1,2,\xc0\xafx\n",
         {},
         "netprep: data.csv: not a text CSV file (invalid UTF-8 at byte 11; iconv -f LATIN1 -t UTF-8 converts a "
         "Latin-1 file)\n"});
    // The literal is split after \xfe because a hex escape takes in every hex digit that follows,
    // and the "a" is one. The text is full of NUL bytes, but the byte-order mark at the start
    // decides the message, so the advice is the conversion from UTF-16.
    c.push_back({"utf16_file",
                 std::string("\xff\xfe"
                             "a\0,\0b\0\n\0",
                             10),
                 {},
                 "netprep: data.csv: not a text CSV file (UTF-16 text: iconv -f UTF-16 -t UTF-8 converts it)\n"});
    // Column names go into messages as well, so control bytes in them have to come out as visible
    // escapes; a raw 0x1b followed by [2J would clear a terminal that shows the message.
    c.push_back({"control_byte_in_a_name",
                 "a,b\x01\x1b[2J,c\n1,2,x\n3,abc,y\n",
                 {},
                 "netprep: data.csv: row 3, column 2 (b\\x01\\x1b[2J): \"abc\" is not a number\n"});
    // The cell holds 4, CR, DEL, the bytes 0xc2 0x9b, a backslash and a quote (doubled in the
    // CSV). The pair 0xc2 0x9b is valid UTF-8 but encodes a control character, so it is escaped
    // too; the backslash and the quote are escaped so that the shown text stays unambiguous.
    c.push_back({"control_bytes_in_a_cell",
                 head + "3,\"4\r\x7f\xc2\x9b\\\"\"\",y\n",
                 {},
                 "netprep: data.csv: row 3, column 2 (b): \"4\\r\\x7f\\xc2\\x9b\\\\\\\"\" is not a number\n"});
    // The cell is 59 + 2 + 2 = 63 bytes long and is shown shortened. The text ends after byte 59,
    // before the first two-byte character, so that no half of a character is printed.
    c.push_back({"utf8_kept_and_cut_between_characters",
                 head + "3," + std::string(59, 'x') + "\xc3\xa9" + "\xc3\xa9,y\n",
                 {},
                 "netprep: data.csv: row 3, column 2 (b): \"" + std::string(59, 'x') + "...\" is not a number\n"});
    // Past the start that is checked (64 KiB), a byte that is not UTF-8 is
    // a cell's.
    std::string long_file = head;
    // The head is 12 bytes and each line adds 6, so the loop ends at 70002 bytes, past the 65536
    // that are checked. The row number expected below is the count of newlines plus one, so
    // changing the size here needs no other change.
    while (long_file.size() <= 70000)
        long_file += "3,4,y\n";
    c.push_back({"byte_not_utf8_past_the_check",
                 long_file + "5,\xff\xfe,y\n",
                 {},
                 "netprep: data.csv: row " + std::to_string(std::count(long_file.begin(), long_file.end(), '\n') + 1) +
                     ", column 2 (b): \"\\xff\\xfe\" is not a number\n"});
    // No label is asked for, so the last column is the label; its name is escaped as an input
    // column's would be.
    c.push_back(
        {"control_byte_in_the_label_column",
         "a,b\x01\n1,2\n",
         {},
         "netprep: data.csv: the label column b\\x01 holds a single class, \"2\": there is nothing to tell apart\n"});
    // The text of an option is escaped on its way into the message just as the file's text is,
    // both where the option is repeated and where the column is named.
    c.push_back({"control_byte_in_a_column_asked_for",
                 head,
                 {"-la\x01\xff"},
                 "netprep: -la\\x01\\xff: data.csv has no column named \"a\\x01\\xff\"\n"});
    c.push_back({"empty_cell", head + "3,,y\n", {}, "netprep: data.csv: row 3, column 2 (b): an empty cell" + drop});
    c.push_back(
        {"quoted_empty_cell", head + "\"\",4,y\n", {}, "netprep: data.csv: row 3, column 1 (a): an empty cell" + drop});
    c.push_back(
        {"na_cell", head + "3,NA,y\n", {}, "netprep: data.csv: row 3, column 2 (b): NA, a missing value" + drop});
    c.push_back({"empty_label", head + "3,4,\n", {}, "netprep: data.csv: row 3, column 3 (c): an empty cell" + drop});
    c.push_back({"too_few_cells",
                 head + "3,4\n",
                 {},
                 "netprep: data.csv: row 3, column 3 (c): the row ends after 2 cells; the header has 3\n"});
    // The blank line is skipped as data but still counted as a row, which puts the long row at 4.
    // The place named is the first cell too many, column 4, for which there is no header name to
    // show.
    c.push_back({"too_many_cells",
                 head + "\n3,4,y,5\n",
                 {},
                 "netprep: data.csv: row 4, column 4: a cell beyond the 3 columns of the header\n"});
    c.push_back({"header_only", "a,b,c\n", {}, "netprep: data.csv: no rows of data below the header\n"});
    c.push_back({"empty_file", "", {}, "netprep: data.csv: empty; its first row must name the columns\n"});
    // Lines that are empty, end in CRLF or hold just blanks cannot serve as the header, so this
    // file gets the same message as one of no bytes.
    c.push_back(
        {"blank_lines_only", "\n\r\n  \n", {}, "netprep: data.csv: empty; its first row must name the columns\n"});
    c.push_back(
        {"single_class",
         head + "3,4,x\n",
         {},
         "netprep: data.csv: the label column c holds a single class, \"x\": there is nothing to tell apart\n"});
    // Spellings that a C number parser accepts, or that overflow a double as 1e999 does, but that
    // cannot be scaled. The name replaces the minus sign because GoogleTest refuses a dash in a
    // parameter name.
    for (const char* v : {"inf", "-inf", "nan", "1e999", "Infinity"})
        c.push_back({std::string("not_finite_") + (v[0] == '-' ? "minus_inf" : v),
                     head + "3," + v + ",y\n",
                     {},
                     "netprep: data.csv: row 3, column 2 (b): \"" + std::string(v) + "\" is not a finite number\n"});
    c.push_back({"stray_quote",
                 head + "3,\"4\"5,y\n",
                 {},
                 "netprep: data.csv: row 3, column 2 (b): a quote inside a cell that is not quoted, or text after a "
                 "cell's closing quote\n"});
    // The open quote swallows the following newline and row, so the error is placed where the
    // quoted cell begins, row 3, and not at the end of the file.
    c.push_back({"quote_never_closed",
                 head + "3,\"4,y\n5,6,x\n",
                 {},
                 "netprep: data.csv: row 3, column 2 (b): a quoted cell that does not end\n"});
    c.push_back({"label_name_missing",
                 head + "3,4,y\n",
                 {"-lspecies"},
                 "netprep: -lspecies: data.csv has no column named \"species\"\n"});
    c.push_back({"label_number_missing", head + "3,4,y\n", {"-l4"}, "netprep: -l4: data.csv has 3 columns\n"});
    // A name that fits two columns is not settled by taking the first; the message lists the
    // numbers, 1 and 3, either of which -l accepts.
    c.push_back({"label_name_twice",
                 "a,b,a\n1,2,x\n3,4,y\n",
                 {"-la"},
                 "netprep: -la: data.csv has 2 columns of that name (1, 3): give its number\n"});
    c.push_back({"leaving_out_the_label", head + "3,4,y\n", {"-xc"}, "netprep: -xc: that is the label column\n"});
    c.push_back({"leaving_out_a_missing_column",
                 head + "3,4,y\n",
                 {"-xz"},
                 "netprep: -xz: data.csv has no column named \"z\"\n"});
    c.push_back({"label_only", "c\nx\ny\n", {}, "netprep: data.csv: no input columns besides the label column c\n"});
    // Each class has a single row and must keep it for training, so there is nothing left to hold
    // out whatever the fraction is.
    c.push_back({"nothing_to_hold_out",
                 head + "3,4,y\n",
                 {},
                 "netprep: data.csv: -t0.2 of 2 rows holds out no row (each class keeps one for training)\n"});
    c.push_back({"every_row_dropped",
                 "a,b,c\n1,,x\nNA,2,y\n",
                 {"--missing=drop"},
                 "netprep: data.csv: no rows left once the 2 rows with an empty or NA cell are dropped\n"});
    // One row over the limit: 16384 against 16383.
    c.push_back({"more_rows_than_nettrain_takes",
                 rows_of(16384),
                 {},
                 "netprep: data.csv: 16384 rows, more than the 16383 patterns nettrain takes (-mN takes a seeded "
                 "sample of N rows)\n"});
    // Options.
    const std::string usage_start = "Usage:  netprep [options] data.csv dir\n";
    c.push_back(
        {"fraction_one", head, {"-t1"}, "netprep: -t1: the held-out fraction must be a number above 0 and below 1\n"});
    c.push_back({"fraction_not_a_number",
                 head,
                 {"-tx"},
                 "netprep: -tx: the held-out fraction must be a number above 0 and below 1\n"});
    c.push_back(
        {"hidden_zero", head, {"-h0"}, "netprep: -h0: the hidden units must be a whole number from 1 to 16382\n"});
    c.push_back({"sample_too_large",
                 head,
                 {"-m16384"},
                 "netprep: -m16384: the sample must be a whole number of rows from 1 to 16383\n"});
    // The number must take up the whole value, so 1x is refused and not read as 1. The largest
    // seed is 2^64 - 1.
    c.push_back({"seed_not_a_number",
                 head,
                 {"-s1x"},
                 "netprep: -s1x: the seed must be a whole number from 0 to 18446744073709551615\n"});
    c.push_back({"delimiter_unknown", head, {"-d|"}, "netprep: -d|: the delimiter must be , ; or tab\n"});
    // The empty value stands as an argument of its own and is treated as a missing one, with the
    // same message as an -l at the very end of the command line.
    c.push_back({"label_empty",
                 head,
                 {"-l", ""},
                 "netprep: -l: the label column must follow the letter, as a name or a number\n"});
    c.push_back({"split_option_with_p",
                 head,
                 {"-pprep.txt", "-t0.3"},
                 "netprep: -t, -l, -x and -h have no meaning with -p: prep.txt says what was chosen\n"});
    return c;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// bad_case. Without it a failure would print the struct's raw bytes.
void PrintTo(const bad_case& c, std::ostream* os)
{
    *os << c.name;
}

class netprep_refuses : public testing::TestWithParam<bad_case> {};

// Each bad input twice: with the output directory missing (it is not
// made) and with one that holds files (they stay as they are, and nothing
// is added).
TEST_P(netprep_refuses, with_its_message_and_leaves_the_directory_as_it_was)
{
    const bad_case& c = GetParam();
    // Each pass has a scratch directory of its own, so nothing left by the first can influence the
    // second.
    for (const bool existing : {false, true}) {
        const std::string dir = make_scratch_dir();
        write_text_file(dir + "/data.csv", c.csv);
        if (existing) {
            fs::create_directory(dir + "/out");
            // train.pat is a name netprep writes itself, so a run that wrote before it had checked
            // its input would change it; notes is a name it does not use and shows that the rest
            // of the directory is left alone.
            write_text_file(dir + "/out/train.pat", "an earlier training file\n");
            write_text_file(dir + "/out/notes", "mine\n");
        }
        // Taken once the old files are in place and before netprep runs; comparing against it
        // later catches files added, lost or changed.
        const auto before = tree_of(dir + "/out");
        std::vector<std::string> args = c.options;
        args.push_back("data.csv");
        args.push_back("out");
        const program_run r = netprep(args, dir);
        EXPECT_EQ(r.status, 1) << (existing ? "existing" : "new") << " directory";
        EXPECT_EQ(r.stderr_text, c.message) << (existing ? "existing" : "new") << " directory";
        EXPECT_EQ(r.stdout_text, "");
        EXPECT_EQ(fs::exists(dir + "/out"), existing);
        EXPECT_EQ(tree_of(dir + "/out"), before);
        remove_scratch_dir(dir);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, netprep_refuses, testing::ValuesIn(bad_cases()),
                         [](const auto& info) { return info.param.name; });

// Files that are not what they should be.
TEST(netprep_refuses_files, missing_unreadable_or_in_the_way)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/data.csv", "a,b\n1,x\n2,y\n3,x\n4,y\n5,x\n");
    program_run r = netprep({"nope.csv", "out"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netprep: can't open file nope.csv\n");
    // On Linux a directory can be opened for reading and fails at the first read, hence "can't
    // read" with the system's reason and not "can't open".
    r = netprep({".", "out"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netprep: can't read file .: Is a directory\n");
    write_text_file(dir + "/file", "x");
    r = netprep({"data.csv", "file"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netprep: file is not a directory\n");
    EXPECT_EQ(read_text_file(dir + "/file"), "x");
    // The obstacle here is the parent: the message names file, the part of the path that is in the
    // way, and not file/out.
    r = netprep({"data.csv", "file/out"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netprep: file is not a directory\n");
    // The data in the output directory under an output's name.
    fs::create_directory(dir + "/out");
    // The input now lies where netprep would write its training patterns. The comparison with
    // data.csv below shows that the input was not overwritten before the clash was noticed.
    fs::copy_file(dir + "/data.csv", dir + "/out/train.pat");
    r = netprep({"out/train.pat", "out"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netprep: the output out/train.pat is the same file as the data out/train.pat\n");
    EXPECT_EQ(read_text_file(dir + "/out/train.pat"), read_text_file(dir + "/data.csv"));
    EXPECT_EQ(r.stdout_text, "");
    r = netprep({"data.csv"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text.rfind("Usage:  netprep [options] data.csv dir\n", 0), 0u) << r.stderr_text;
    remove_scratch_dir(dir);
}

// A file that cannot be written (a directory in the way, a full disk):
// every file is written whole or none is.
TEST(netprep_writes_all_or_none, a_failing_output_leaves_the_others_as_they_were)
{
    const std::string dir = make_scratch_dir();
    fs::copy_file(IRIS, dir + "/iris.csv");
    // A directory called test.pat cannot be replaced by a file. The train.pat next to it could be
    // written, and must still hold "old" afterwards.
    fs::create_directories(dir + "/out/test.pat");
    write_text_file(dir + "/out/train.pat", "old\n");
    auto before = tree_of(dir + "/out");
    program_run r = netprep({"iris.csv", "out"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netprep: can't write file out/test.pat\n");
    EXPECT_EQ(tree_of(dir + "/out"), before);

    // The first obstacle has to go, or it would be reported again. Writing to /dev/full fails with
    // "no space left" on Linux, so this failure comes from writing the data and not from the name.
    fs::remove(dir + "/out/test.pat");
    fs::create_symlink("/dev/full", dir + "/out/prep.txt");
    before = tree_of(dir + "/out");
    r = netprep({"iris.csv", "out"}, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.stderr_text, "netprep: can't write file out/prep.txt\n");
    EXPECT_EQ(tree_of(dir + "/out"), before);

    // Directories that are missing are made, parents too.
    r = netprep({"iris.csv", "new/deeper"}, dir);
    EXPECT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_TRUE(fs::exists(dir + "/new/deeper/train.run"));
    remove_scratch_dir(dir);
}

double number(const std::string& s)
{
    return std::stod(s);
}

// The iris example as the README takes it: the files netprep writes, the
// split per class, the scaling, and a training that reaches 28 of the 30
// held-out flowers at least (all 30 with these defaults).
TEST(netprep_iris, from_csv_to_a_held_out_score)
{
    const std::string dir = make_scratch_dir();
    fs::copy_file(IRIS, dir + "/iris.csv");
    const program_run r = netprep({"iris.csv", "iris"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    // 150 rows with the default fraction of 0.2 give 30 held out and 120 for training. The default
    // seed 1 is also the one in the netinit command shown, which is run further down.
    EXPECT_EQ(r.stdout_text,
              "iris.csv: 150 rows, 4 input columns, label species with 3 classes\n"
              "iris/train.pat: 120 training patterns; iris/test.pat: 30 held out (seed 1)\n"
              "iris/start.wts: a 4-16-3 network (netinit -s1 4 16 3)\n"
              "iris/train.run: at most 10000 iterations, eta 0.0333333, alpha 0.9, then a test on test.pat\n"
              "Next:\n"
              "    cd iris\n"
              "    nettrain -d0.0044 train.run\n"
              "    netscore -cprep.txt res2.out test.pat 4 3\n");
    EXPECT_EQ(r.stderr_text, "netprep: iris/test.pat: 2 values outside the training rows' range, held to 0..1\n");
    const std::string out = dir + "/iris/";
    // The directory must hold exactly these five names, so a temporary file left behind fails the
    // test as well.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"prep.txt", "start.wts", "test.pat", "train.pat", "train.run"}));
    // Two runs follow the count. The second line reads train1.wts, which stands in the place of
    // the weights written in the first, so the order of the lines matters; with one iteration and
    // both eta and alpha 0 it measures the trained network on the 30 held-out rows.
    EXPECT_EQ(read_text_file(out + "train.run"),
              "2\n"
              "res1.out err1.out train.pat start.wts train1.wts 120 10000 4 16 3 0.0333333 0.9\n"
              "res2.out err2.out test.pat train1.wts train2.wts 30 1 4 16 3 0 0\n");
    const program_run start = run_program(NETINIT_PATH, {"-s1", "4", "16", "3"}, dir, "", {}, "netinit");
    EXPECT_EQ(read_text_file(out + "start.wts"), start.stdout_text);

    // The CSV's rows by their row number: the header is row 1.
    const std::vector<std::string> csv = lines_of(read_text_file(IRIS));
    // In the order of the target columns: target k of a pattern line stands for species[k].
    const std::vector<std::string> species = {"setosa", "versicolor", "virginica"};
    // prep.txt's ranges, which must be the training rows' own.
    std::vector<double> lo, hi;
    for (const std::string& line : lines_of(read_text_file(out + "prep.txt")))
        if (line.rfind("input ", 0) == 0) {
            // The names contain blanks, so the line is split only after its last quote, which
            // leaves the lowest and the highest value. The test for "input " with its blank keeps
            // the line "inputs 4" out.
            const std::vector<std::string> w = words_of(line.substr(line.rfind('"') + 1));
            lo.push_back(number(w[0]));
            hi.push_back(number(w[1]));
        }
    ASSERT_EQ(lo.size(), 4u);
    // The ranges are worked out again from the CSV. The starting values are far outside the data,
    // so the first training row replaces them.
    std::vector<double> seen_lo(4, 1e9), seen_hi(4, -1e9);
    std::set<int> tags;
    for (const std::string part : {"train", "test"}) {
        const std::vector<std::string> patterns = lines_of(read_text_file(out + part + ".pat"));
        ASSERT_EQ(patterns.size(), part == "train" ? 120u : 30u);
        std::vector<int> per_class(3, 0);
        for (const std::string& line : patterns) {
            const std::vector<std::string> w = words_of(line);
            // Four inputs, three targets and the tag, which is the row's number in the CSV file.
            ASSERT_EQ(w.size(), 8u) << line;
            const int tag = std::stoi(w[7]);
            // The tag is used as an index below, so these limits must be asserted first. 150 data
            // rows below the header have the numbers 2 to 151.
            ASSERT_GE(tag, 2);
            ASSERT_LE(tag, 151);
            EXPECT_TRUE(tags.insert(tag).second) << "row " << tag << " twice";
            std::vector<std::string> cells;
            // Row numbers start at 1 and the vector at 0, so tag 2 is csv[1], the first row below
            // the header. Splitting at plain commas needs rows without quoted cells.
            std::stringstream row(csv[static_cast<std::size_t>(tag - 1)]);
            for (std::string cell; std::getline(row, cell, ',');)
                cells.push_back(cell);
            // Stays -1 if no target is "1"; the assertion after the loop then stops the test
            // before unit is used as an index.
            int unit = -1;
            for (int k = 0; k < 3; ++k) {
                EXPECT_TRUE(w[4 + k] == "0" || w[4 + k] == "1") << line;
                if (w[4 + k] == "1")
                    unit = k;
            }
            ASSERT_GE(unit, 0) << line;
            EXPECT_EQ(cells[4], species[static_cast<std::size_t>(unit)]) << "row " << tag;
            ++per_class[static_cast<std::size_t>(unit)];
            for (int i = 0; i < 4; ++i) {
                const double x = number(cells[static_cast<std::size_t>(i)]);
                const double v = number(w[static_cast<std::size_t>(i)]);
                // The scaling redone by hand: with a range of 4.3 to 7.7, a value of 5.1 gives 0.8
                // / 3.4 = 0.235294. The clamp matters for held-out rows, which may lie outside the
                // training range; the column must not be constant, or the division is by zero.
                const double want = std::clamp((x - lo[i]) / (hi[i] - lo[i]), 0.0, 1.0);
                // The tolerance is relative, 5e-6 of the value, the most that rounding to six
                // significant digits can cost. The floor of 1e-3 keeps it at 5e-9 or more, so that
                // it does not shrink to nothing near 0.
                EXPECT_NEAR(v, want, 5e-6 * std::max(want, 1e-3)) << "row " << tag << " input " << i;
                // Held-out rows stay out of the ranges, because the scaling must not depend on
                // them; taking them in would make the comparison with prep.txt fail, as two
                // held-out values lie outside.
                if (part == "train") {
                    seen_lo[i] = std::min(seen_lo[i], x);
                    seen_hi[i] = std::max(seen_hi[i], x);
                }
            }
        }
        // Iris has 50 rows of each species, and the fraction of 0.2 is taken within each class: 40
        // and 10, not just 120 and 30 in total.
        EXPECT_EQ(per_class, part == "train" ? std::vector<int>(3, 40) : std::vector<int>(3, 10));
    }
    // No tag came twice, each is between 2 and 151, and there are 150, so the two files together
    // hold every row once.
    EXPECT_EQ(tags.size(), 150u);
    // Compared exactly, not within a tolerance: the limits in prep.txt must read back as the very
    // doubles of the CSV cells.
    EXPECT_EQ(seen_lo, lo);
    EXPECT_EQ(seen_hi, hi);

    // The next commands as printed.
    const program_run t = run_program(NETTRAIN_PATH, {"-d0.0044", "train.run"}, out, "", {}, "nettrain");
    ASSERT_EQ(t.status, 0) << t.stderr_text;
    const program_run s =
        run_program(NETSCORE_PATH, {"-cprep.txt", "res2.out", "test.pat", "4", "3"}, out, "", {}, "netscore");
    ASSERT_EQ(s.status, 0) << s.stderr_text;
    const std::vector<std::string> score = lines_of(s.stdout_text);
    ASSERT_EQ(score.size(), 6u) << s.stdout_text;
    // The count of correct patterns is the third word of the first line.
    const int correct = std::stoi(words_of(score[0])[2]);
    EXPECT_GE(correct, 28) << s.stdout_text;
    // The table's columns follow the class names from prep.txt: a name field of 10 characters,
    // then 11 for each class, with the names set to the right.
    EXPECT_EQ(score[2], "               setosa versicolor  virginica");
    EXPECT_EQ(score[3].substr(0, 10), "    setosa");
    EXPECT_EQ(score[4].substr(0, 10), "versicolor");
    remove_scratch_dir(dir);
}

// netprep -p on the same CSV gives every row exactly the line it has in
// train.pat or test.pat; new rows in another column order, without labels,
// are prepared too, and an unknown class is named.
TEST(netprep_new_rows, reproduce_the_prepared_rows)
{
    const std::string dir = make_scratch_dir();
    fs::copy_file(IRIS, dir + "/iris.csv");
    ASSERT_EQ(netprep({"-s7", "-t0.3", "iris.csv", "iris"}, dir).status, 0);
    // With -p the second operand is a pattern file and not a directory, and no split is made, so
    // one file receives all 150 rows.
    const program_run r = netprep({"-piris/prep.txt", "iris.csv", "all.pat"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, "all.pat: 150 patterns of 4 inputs and 3 targets, prepared as iris/prep.txt says\n");
    std::map<std::string, std::string> by_tag;
    // The last word is the tag, which finds a row again whatever order the split has put it in.
    for (const std::string& line : lines_of(read_text_file(dir + "/all.pat")))
        by_tag[words_of(line).back()] = line;
    ASSERT_EQ(by_tag.size(), 150u);
    std::size_t compared = 0;
    for (const char* part : {"/iris/train.pat", "/iris/test.pat"})
        for (const std::string& line : lines_of(read_text_file(dir + part))) {
            // A tag that all.pat lacks yields an empty string here and so fails the comparison.
            // Whole lines are compared, so the number format has to agree as well as the values.
            EXPECT_EQ(by_tag[words_of(line).back()], line);
            ++compared;
        }
    EXPECT_EQ(compared, 150u);
    // 0.7 of 150 rows, 35 of each class.
    EXPECT_EQ(lines_of(read_text_file(dir + "/iris/train.pat")).size(), 105u);

    // Columns in another order, one more, no species: targets 0, tags the
    // new file's rows; values beyond the range are held to it and counted.
    write_text_file(dir + "/new.csv", "petal width (cm),id,sepal width (cm),petal length (cm),sepal length (cm)\n"
                                      "0.2,a,3.5,1.4,5.1\n\n9,b,0,1.4,5.1\n");
    const program_run n = netprep({"-piris/prep.txt", "new.csv", "new.pat"}, dir);
    ASSERT_EQ(n.status, 0) << n.stderr_text;
    // The two values are the petal width 9, above the range, and the sepal width 0, below it. The
    // column id is not in prep.txt and is passed over without a notice.
    EXPECT_EQ(n.stderr_text, "netprep: new.csv: no label column \"species\": every target is 0\n"
                             "netprep: new.csv: 2 values outside the training rows' range, held to 0..1\n");
    const std::vector<std::string> lines = lines_of(read_text_file(dir + "/new.pat"));
    ASSERT_EQ(lines.size(), 2u);
    // The first new row has the values of row 2 of iris.csv, so its inputs must come out the same.
    // The old line's ending " 1 0 0 2" is cut off and replaced by three zero targets and the same
    // tag.
    EXPECT_EQ(by_tag["2"].substr(0, by_tag["2"].rfind(" 1 0 0 2")) + " 0 0 0 2", lines[0]);
    const std::vector<std::string> w = words_of(lines[1]);
    // The inputs stand in prep.txt's order, not the new file's: word 1 is the sepal width, held to
    // 0, and word 3 the petal width, held to 1. The tag is 4 because the blank line counts as row
    // 3.
    EXPECT_EQ(w[1], "0");
    EXPECT_EQ(w[3], "1");
    EXPECT_EQ(w.back(), "4");

    write_text_file(dir + "/odd.csv", "sepal length (cm),sepal width (cm),petal length (cm),petal width (cm),species\n"
                                      "5.1,3.5,1.4,0.2,setosa\n5.1,3.5,1.4,0.2,Setosa\n");
    // Class names are compared with their case. Row 2 is good, yet no odd.pat may appear, since a
    // later row is refused.
    const program_run u = netprep({"-piris/prep.txt", "odd.csv", "odd.pat"}, dir);
    EXPECT_EQ(u.status, 1);
    EXPECT_EQ(u.stderr_text, "netprep: odd.csv: row 3, column 5 (species): the class \"Setosa\" is not one of the 3 "
                             "in iris/prep.txt (setosa, versicolor, virginica)\n");
    EXPECT_FALSE(fs::exists(dir + "/odd.pat"));
    write_text_file(dir + "/bad.txt", "netprep 2\n");
    const program_run b = netprep({"-pbad.txt", "odd.csv", "odd.pat"}, dir);
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(b.stderr_text,
              "netprep: bad.txt: line 1: not a description that netprep wrote (it begins with \"netprep 1\")\n");
    remove_scratch_dir(dir);
}

// What real files bring: a byte-order mark, semicolons, CRLF, quoted
// header cells with the delimiter in them, the label first, a column to
// leave out, a constant column, rows to drop.
TEST(netprep_files, label_first_quoted_header_semicolons_and_notices)
{
    const std::string dir = make_scratch_dir();
    std::string csv = "\xef\xbb\xbf"
                      "\"kind\";\"id\";\"size; cm\";\"flat\";\"weight\"\r\n";
    for (int i = 0; i < 20; ++i)
        csv += std::string(i % 4 == 0 ? "\"big one\"" : "small") + ";" + std::to_string(100 + i) + ";" +
               std::to_string(i) + ";7;" + (i == 5 ? "NA" : std::to_string(i * 2)) + "\r\n";
    write_text_file(dir + "/d.csv", csv);
    // The label is given by number and the column to leave out by name. Five rows are "big one" (i
    // = 0, 4, 8, 12, 16) and fifteen "small", of which the one with i = 5 is dropped for its NA.
    const program_run r = netprep({"-l1", "-xid", "--missing=drop", "-t0.25", "d.csv", "out"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text,
              "netprep: d.csv: cells separated by semicolons (found in the first row)\n"
              "netprep: d.csv: 1 row with an empty or NA cell dropped\n"
              "netprep: d.csv: one column is the same in every training row, so 0.5 in every pattern: column 4 "
              "(flat)\n");
    const std::string prep = read_text_file(dir + "/out/prep.txt");
    EXPECT_NE(prep.find("delimiter \";\"\n"), std::string::npos) << prep;
    // Columns keep their numbers from the CSV file, so the first input is 3, after the label and
    // the omitted id. The name contains the delimiter and must survive as one cell.
    EXPECT_NE(prep.find("input 3 \"size; cm\" "), std::string::npos) << prep;
    EXPECT_NE(prep.find("input 4 \"flat\" 7 7\n"), std::string::npos) << prep;
    // The name must come without the byte-order mark that precedes it in the file.
    EXPECT_NE(prep.find("label 1 \"kind\"\n"), std::string::npos) << prep;
    // Training and held-out rows per class: 0.25 of 5 gives 1 held out and leaves 4; 0.25 of 14 is
    // 3.5, which becomes 4 and leaves 10.
    EXPECT_NE(prep.find("class 0 \"big one\" 4 1\nclass 1 \"small\" 10 4\n"), std::string::npos) << prep;
    EXPECT_EQ(prep.find("\"id\""), std::string::npos) << prep;
    const std::vector<std::string> train = lines_of(read_text_file(dir + "/out/train.pat"));
    ASSERT_EQ(train.size(), 14u);
    for (const std::string& line : train) {
        const std::vector<std::string> w = words_of(line);
        // Three inputs (size, flat, weight), two targets and the tag. Word 1 is the constant
        // column, whose range 7 to 7 cannot be scaled.
        ASSERT_EQ(w.size(), 6u) << line;
        EXPECT_EQ(w[1], "0.5") << line;
        EXPECT_NE(w[5], "7") << "row 7 (NA) is dropped";
    }
    remove_scratch_dir(dir);
}

// A spreadsheet's export with decimal commas and semicolons gives the very
// files that the same numbers with points and commas give; new rows of it
// are prepared as the points' are.
TEST(netprep_files, decimal_commas_read_as_the_same_numbers_with_points)
{
    const std::string dir = make_scratch_dir();
    std::string points = "size,weight,kind\n", commas = "size;weight;kind\n";
    for (int i = 0; i < 30; ++i) {
        // Both cells hold exactly one point, so replacing the first one found is enough. For i = 3
        // they are 0.75 and -3.5e-1, written 0,75 and -3,5e-1 in the other file; sign and exponent
        // are covered that way.
        const std::string a = std::to_string(i / 4) + "." + std::to_string(i % 4 * 25);
        const std::string b = std::string(i % 3 == 0 ? "-" : "") + std::to_string(i % 7) + ".5e-1";
        const std::string kind = i % 2 == 0 ? "left" : "right";
        points += a + "," + b + "," + kind + "\n";
        std::string ca = a, cb = b;
        ca[ca.find('.')] = ',';
        cb[cb.find('.')] = ',';
        // Quoted or not, as spreadsheets write them.
        commas += (i % 5 == 0 ? "\"" + ca + "\"" : ca) + ";" + cb + ";" + kind + "\n";
    }
    write_text_file(dir + "/points.csv", points);
    write_text_file(dir + "/commas.csv", commas);
    const program_run p = netprep({"points.csv", "p"}, dir);
    ASSERT_EQ(p.status, 0) << p.stderr_text;
    const program_run c = netprep({"--decimal-comma", "commas.csv", "c"}, dir);
    ASSERT_EQ(c.status, 0) << c.stderr_text;
    EXPECT_EQ(c.stderr_text, "");
    auto a = tree_of(dir + "/p"), b = tree_of(dir + "/c");
    ASSERT_EQ(a.size(), 5u);
    ASSERT_EQ(b.size(), 5u);
    // prep.txt names its data file and delimiter; the rest is the same.
    std::string pa = a.at("prep.txt"), pb = b.at("prep.txt");
    ASSERT_NE(pa.find("data \"points.csv\"\ndelimiter \",\"\n"), std::string::npos) << pa;
    ASSERT_NE(pb.find("data \"commas.csv\"\ndelimiter \";\"\n"), std::string::npos) << pb;
    // The 31 characters are the data line with its newline (18) and the delimiter line without its
    // own (13). The count is the same for both because the two file names are equally long; a name
    // of another length needs another count.
    pa.replace(pa.find("data \"points.csv\"\ndelimiter \",\"\n"), 31, "");
    pb.replace(pb.find("data \"commas.csv\"\ndelimiter \";\"\n"), 31, "");
    EXPECT_EQ(pa, pb);
    a.erase("prep.txt");
    b.erase("prep.txt");
    EXPECT_EQ(a, b);

    // -p reads new rows with the same option; without it the comma is named.
    ASSERT_EQ(netprep({"-pp/prep.txt", "points.csv", "p.pat"}, dir).status, 0);
    const program_run n = netprep({"-pc/prep.txt", "--decimal-comma", "commas.csv", "c.pat"}, dir);
    ASSERT_EQ(n.status, 0) << n.stderr_text;
    EXPECT_EQ(read_text_file(dir + "/c.pat"), read_text_file(dir + "/p.pat"));
    // The first cell is 0,0 in row 2, written in quotes there since i is 0. Without the option the
    // semicolons are found and announced before the cell is refused.
    const program_run w = netprep({"-pc/prep.txt", "commas.csv", "w.pat"}, dir);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.stderr_text, "netprep: commas.csv: cells separated by semicolons (found in the first row)\n"
                             "netprep: commas.csv: row 2, column 1 (size): \"0,0\" is not a number (--decimal-comma "
                             "reads a comma as the decimal mark)\n");
    EXPECT_FALSE(fs::exists(dir + "/w.pat"));
    // New rows that are no text are refused as such as well.
    write_text_file(dir + "/new.csv", std::string("size;weight\n1;\0\n", 16));
    // The header is 12 bytes with its newline and "1;" two more, so the NUL is byte 15. The check
    // of the bytes applies with -p just as without it.
    const program_run t = netprep({"-pc/prep.txt", "--decimal-comma", "new.csv", "t.pat"}, dir);
    EXPECT_EQ(t.status, 1);
    EXPECT_EQ(t.stderr_text, "netprep: new.csv: not a text CSV file (a NUL byte at byte 15)\n");
    EXPECT_FALSE(fs::exists(dir + "/t.pat"));
    remove_scratch_dir(dir);
}

// Missing values written as words: the rows with one dropped (the option's
// value attached or as the next argument), and with an empty list "NA" is
// a class like any other.
TEST(netprep_files, missing_value_words_dropped_or_taken_as_they_are)
{
    const std::string dir = make_scratch_dir();
    std::string csv = "a,b,label\n";
    const char* odd[] = {"?", "-", "NA", ""};
    for (int i = 0; i < 24; ++i) {
        std::string a = std::to_string(i), b = std::to_string(i % 5), label = i % 3 == 0 ? "x" : "y";
        // Four rows are hit: i = 1 gets "?" in a, i = 7 "-" in b, i = 13 "NA" in a and i = 19 an
        // empty cell in b. As file rows, i + 2, these are 3, 9, 15 and 21, the tags that must be
        // absent below.
        if (i % 6 == 1)
            (i % 4 == 1 ? a : i % 4 == 3 ? b : label) = odd[(i / 6) % 4];
        csv += a + "," + b + "," + label + "\n";
    }
    write_text_file(dir + "/q.csv", csv);
    const program_run r = netprep({"--na=?,NA,-", "--missing=drop", "q.csv", "a"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    EXPECT_EQ(r.stderr_text, "netprep: q.csv: 4 rows with an empty, \"?\", NA or \"-\" cell dropped\n");
    std::set<std::string> tags;
    for (const char* part : {"/a/train.pat", "/a/test.pat"})
        for (const std::string& line : lines_of(read_text_file(dir + part)))
            tags.insert(words_of(line).back());
    EXPECT_EQ(tags.size(), 20u);
    for (const char* dropped : {"3", "9", "15", "21"})
        EXPECT_EQ(tags.count(dropped), 0u) << "row " << dropped;
    const program_run apart = netprep({"--na", "?,NA,-", "--missing", "drop", "q.csv", "b"}, dir);
    ASSERT_EQ(apart.status, 0) << apart.stderr_text;
    // The trees can be equal as a whole because both runs read the same q.csv, which prep.txt
    // names.
    EXPECT_EQ(tree_of(dir + "/a"), tree_of(dir + "/b"));

    // North America's code is no missing value with --na=.
    write_text_file(dir + "/r.csv", "x,region\n1,NA\n2,EU\n3,NA\n4,EU\n5,NA\n6,EU\n,EU\n");
    // The last row has an empty x and is dropped, which shows that --missing=drop still works with
    // an empty list.
    const program_run k = netprep({"--na=", "--missing=drop", "r.csv", "r"}, dir);
    ASSERT_EQ(k.status, 0) << k.stderr_text;
    EXPECT_EQ(k.stderr_text, "netprep: r.csv: 1 row with an empty cell dropped\n");
    const std::string prep = read_text_file(dir + "/r/prep.txt");
    // NA becomes class 0 although EU sorts before it: classes are not numbered alphabetically, and
    // NA is the first to occur in the file.
    EXPECT_NE(prep.find("class 0 \"NA\" "), std::string::npos) << prep;
    EXPECT_NE(prep.find("class 1 \"EU\" "), std::string::npos) << prep;
    remove_scratch_dir(dir);
}

// More rows than nettrain takes, with a sample: the split holds the
// sample's rows, every tag a row of the file.
TEST(netprep_files, a_seeded_sample_of_a_large_file)
{
    const std::string dir = make_scratch_dir();
    write_text_file(dir + "/big.csv", rows_of(20000));
    const program_run r = netprep({"-m1000", "big.csv", "out"}, dir);
    ASSERT_EQ(r.status, 0) << r.stderr_text;
    // rfind with position 0 tests for a beginning, so other notices may follow this line.
    EXPECT_EQ(r.stderr_text.rfind("netprep: big.csv: a sample of 1000 of the 20000 rows taken (-m1000, seed 1)\n", 0),
              0u)
        << r.stderr_text;
    const std::vector<std::string> train = lines_of(read_text_file(dir + "/out/train.pat"));
    const std::vector<std::string> test = lines_of(read_text_file(dir + "/out/test.pat"));
    EXPECT_EQ(train.size(), 800u);
    EXPECT_EQ(test.size(), 200u);
    std::set<int> tags;
    for (const auto* part : {&train, &test})
        for (const std::string& line : *part) {
            const int tag = std::stoi(words_of(line).back());
            EXPECT_TRUE(tag >= 2 && tag <= 20001) << tag;
            tags.insert(tag);
        }
    EXPECT_EQ(tags.size(), 1000u);
    // The sample must reach into the last rows of the file; the first 1000 rows would pass every
    // check above. The seed is fixed, so the result does not vary between runs.
    EXPECT_GT(*tags.rbegin(), 19000);
    remove_scratch_dir(dir);
}

// The pattern lines are formatted on several threads for a large file:
// the files are the same bytes on one thread and on several.
TEST(netprep_files, same_files_on_one_thread_and_on_several)
{
    const std::string dir = make_scratch_dir();
    std::string csv = "a,b,c,label\n";
    // Varied cells, so that lines differ in length and content: i = 100 gives 3.2,100e-3,-2,q.
    // Each class has 1000 rows, of which 800 go into training.
    for (int i = 0; i < 3000; ++i)
        csv += std::to_string(i % 97) + "." + std::to_string(i % 7) + "," + std::to_string((i * 31) % 1000) + "e-3," +
               std::to_string(i % 5 - 2) + "," +
               (i % 3 == 0   ? "p"
                : i % 3 == 1 ? "q"
                             : "r") +
               "\n";
    write_text_file(dir + "/d.csv", csv);
    const program_run one = run_program(NETPREP_PATH, {"d.csv", "one"}, dir, "", {{"OMP_NUM_THREADS", "1"}}, "netprep");
    const program_run four =
        run_program(NETPREP_PATH, {"d.csv", "four"}, dir, "", {{"OMP_NUM_THREADS", "4"}}, "netprep");
    ASSERT_EQ(one.status, 0) << one.stderr_text;
    ASSERT_EQ(four.status, 0) << four.stderr_text;
    const auto a = tree_of(dir + "/one"), b = tree_of(dir + "/four");
    ASSERT_EQ(a.size(), 5u);
    // prep.txt can be compared too, because both runs read the same d.csv and the name of the
    // output directory does not enter the files.
    EXPECT_EQ(a, b);
    EXPECT_EQ(lines_of(a.at("train.pat")).size(), 2400u);
    const program_run p1 = run_program(NETPREP_PATH, {"-pone/prep.txt", "d.csv", "one.pat"}, dir, "",
                                       {{"OMP_NUM_THREADS", "1"}}, "netprep");
    // Both runs use the description in one/, so the number of threads is the sole difference
    // between them.
    const program_run p4 = run_program(NETPREP_PATH, {"-pone/prep.txt", "d.csv", "four.pat"}, dir, "",
                                       {{"OMP_NUM_THREADS", "4"}}, "netprep");
    ASSERT_EQ(p1.status, 0) << p1.stderr_text;
    ASSERT_EQ(p4.status, 0) << p4.stderr_text;
    EXPECT_EQ(read_text_file(dir + "/one.pat"), read_text_file(dir + "/four.pat"));
    EXPECT_EQ(lines_of(read_text_file(dir + "/one.pat")).size(), 3000u);
    remove_scratch_dir(dir);
}

TEST(netprep_command_line, help_and_version)
{
    const std::string dir = make_scratch_dir();
    // Help that was asked for goes to standard output with status 0; the unknown option further
    // down gets its usage text on standard error with status 1, after the message.
    const program_run h = netprep({"--help"}, dir);
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.stdout_text.rfind("Usage:  netprep [options] data.csv dir\n", 0), 0u) << h.stdout_text;
    EXPECT_NE(h.stdout_text.find("--missing=drop"), std::string::npos);
    const program_run v = netprep({"--version"}, dir);
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.stdout_text, "netprep (nettools) " NETTOOLS_VERSION "\n");
    const program_run u = netprep({"-q", "a", "b"}, dir);
    EXPECT_EQ(u.status, 1);
    EXPECT_EQ(u.stderr_text.rfind("netprep: -q: unknown option\nUsage:  netprep", 0), 0u) << u.stderr_text;
    remove_scratch_dir(dir);
}

// Values attached or as the next argument, long options with "=" or not,
// options after the operands and "--" before them: the same files.
TEST(netprep_command_line, values_attached_or_apart)
{
    const std::string dir = make_scratch_dir();
    fs::copy_file(IRIS, dir + "/iris.csv");
    ASSERT_EQ(netprep({"-s7", "-t0.3", "-h5", "-d,", "--missing=drop", "iris.csv", "a"}, dir).status, 0);
    // The "--" comes after the options and the first operand, so just b follows it; the options
    // before it still count although an operand precedes them.
    const program_run b =
        netprep({"iris.csv", "-s", "7", "--missing", "drop", "-t", "0.3", "-h", "5", "-d", ",", "--", "b"}, dir);
    ASSERT_EQ(b.status, 0) << b.stderr_text;
    EXPECT_EQ(tree_of(dir + "/a"), tree_of(dir + "/b"));
    const program_run c = netprep({"-t", "1", "iris.csv", "c"}, dir);
    EXPECT_EQ(c.status, 1);
    // The value was an argument of its own, but the message shows it attached to the letter, as
    // -t1.
    EXPECT_EQ(c.stderr_text, "netprep: -t1: the held-out fraction must be a number above 0 and below 1\n");
    const program_run l = netprep({"iris.csv", "c", "-l"}, dir);
    EXPECT_EQ(l.status, 1);
    EXPECT_EQ(l.stderr_text, "netprep: -l: the label column must follow the letter, as a name or a number\n");
    const program_run m = netprep({"--missing=keep", "iris.csv", "c"}, dir);
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.stderr_text,
              "netprep: --missing=keep: what to do with rows that have an empty or NA cell must be drop\n");
    // After "--" a name that begins with a dash is a name.
    const program_run d = netprep({"--", "-iris.csv", "c"}, dir);
    EXPECT_EQ(d.status, 1);
    EXPECT_EQ(d.stderr_text, "netprep: can't open file -iris.csv\n");
    // Checked once for the four refused runs above, each of which named c as its output directory.
    EXPECT_FALSE(fs::exists(dir + "/c"));
    remove_scratch_dir(dir);
}

}  // namespace
