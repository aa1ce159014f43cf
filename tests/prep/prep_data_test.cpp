// netprep's steps called directly: the rows and classes read, the seeded
// stratified split, the scaling and the pattern lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "netprep.h"

namespace {

// Feeds the text to read_prep_data through a memory stream, so no file is needed. The name "d.csv"
// passed there is what the expected messages begin with. Without known, the settings alone choose
// the label and input columns. With it, the columns and classes come from the description.
bool read_text(const std::string& text, const prep_settings& s, prep_data& d, std::string& message,
               const prep_description* known = nullptr)
{
    // fmemopen takes a non-const pointer, hence the cast; mode "r" means the text is only read.
    // The length is passed explicitly, so the string's closing NUL is not part of the file.
    std::FILE* f = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    EXPECT_NE(f, nullptr);
    const bool ok = read_prep_data(f, "d.csv", s, known, d, message);
    std::fclose(f);
    return ok;
}

// rows lines of "i,class": classes by the counts given, in turn.
std::string class_rows(const std::vector<int>& counts)
{
    std::string text = "x,label\n";
    std::vector<int> left = counts;
    int i = 0;
    // Each pass gives one row to every class with rows left, and a pass that adds none ends the
    // loop. Counts {3, 3, 1} give c0 c1 c2 c0 c1 c0 c1. While all counts are above zero, the
    // classes first appear in index order, so the tests can compare per-class results by position.
    for (bool any = true; any;) {
        any = false;
        for (std::size_t c = 0; c < left.size(); ++c)
            if (left[c] > 0) {
                --left[c];
                text += std::to_string(i++) + ",c" + std::to_string(c) + "\n";
                any = true;
            }
    }
    return text;
}

TEST(prep_data, classes_in_order_of_first_appearance_tags_are_row_numbers)
{
    prep_settings s;
    prep_data d;
    std::string message;
    // The label is the last column by default; its values are the classes,
    // numbers or not.
    ASSERT_TRUE(read_text("x,y\n1,2\n3,4.0\n5,2\n", s, d, message)) << message;
    // Class names keep the cell's spelling: "4.0" is not shortened to "4", and the second "2"
    // reuses class 0.
    EXPECT_EQ(d.class_names, (std::vector<std::string>{"2", "4.0"}));
    EXPECT_EQ(d.units, (std::vector<int>{0, 1, 0}));
    s.label = "kind";
    // The same d is read into again, so each read has to replace what the last one left. The
    // quoted header cell holds a comma and must stay one column.
    ASSERT_TRUE(read_text("\"x, first\",kind,y\n1,b,2\n\n3,a,4\n5,b,6\n", s, d, message)) << message;
    EXPECT_EQ(d.names, (std::vector<std::string>{"x, first", "kind", "y"}));
    EXPECT_EQ(d.input_columns, (std::vector<int>{0, 2}));
    EXPECT_EQ(d.class_names, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(d.units, (std::vector<int>{0, 1, 0}));
    // The header is row 1 and the blank line still counts as row 3, so the data rows are 2, 4 and
    // 5.
    EXPECT_EQ(d.row_numbers, (std::vector<long>{2, 4, 5}));
    // Values lie row after row, input columns only; the label cells leave no gap.
    EXPECT_EQ(d.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    // By number, and a column left out.
    s.label = "2";
    s.left_out = {"y"};
    ASSERT_TRUE(read_text("\"x, first\",kind,y\n1,b,2\n", s, d, message)) << message;
    // The label setting counts columns from 1, while label_column and input_columns count from 0.
    EXPECT_EQ(d.label_column, 1);
    EXPECT_EQ(d.input_columns, (std::vector<int>{0}));
}

TEST(prep_data, numbers_as_written_in_data_files)
{
    prep_settings s;
    prep_data d;
    std::string message;
    // A leading plus sign, spaces around a number, quotes and a missing leading zero are all
    // accepted. 1e-400 is too small for a double and is read as 0 instead of being refused.
    ASSERT_TRUE(read_text("a,b,c,d,e,label\n+1.5,-2e3, 7 ,\".25\",1e-400,k\n", s, d, message)) << message;
    EXPECT_EQ(d.values, (std::vector<double>{1.5, -2000, 7, 0.25, 0}));
}

TEST(prep_data, numbers_with_a_decimal_comma)
{
    prep_settings s;
    s.decimal_comma = true;
    prep_data d;
    std::string message;
    // Semicolons between the cells when no delimiter is given.
    ASSERT_TRUE(read_text("a;b;c;d;e;label\n+1,5;-2e3; 7 ;\",25\";-1,5E-1;k\n", s, d, message)) << message;
    EXPECT_EQ(d.delimiter, ';');
    EXPECT_FALSE(d.delimiter_found);
    EXPECT_EQ(d.values, (std::vector<double>{1.5, -2000, 7, 0.25, -0.15}));
    // The same values as with points.
    prep_settings points;
    prep_data p;
    ASSERT_TRUE(read_text("a,b,c,d,e,label\n+1.5,-2e3, 7 ,\".25\",-1.5E-1,k\n", points, p, message)) << message;
    // Compared exactly: changing the decimal sign must not alter a single bit of the result.
    EXPECT_EQ(d.values, p.values);
    // A tab given stays the delimiter.
    s.delimiter = '\t';
    ASSERT_TRUE(read_text("a\tlabel\n0,125\tk\n", s, d, message)) << message;
    EXPECT_EQ(d.values, (std::vector<double>{0.125}));
}

TEST(prep_data, missing_value_words)
{
    prep_settings s;
    s.missing_words = {"?", "-999"};
    s.drop_missing = true;
    prep_data d;
    std::string message;
    // Rows 3 to 6 are dropped: a "?", a "-999", an empty cell, and a "?" in the label column. The
    // empty cell counts as missing though it is not among the words. Row 7 stays because words are
    // matched as text, and "-999.0" is not "-999".
    ASSERT_TRUE(read_text("a,b,label\n1,2,x\n?,3,y\n4,-999,x\n5,,y\n6,7,?\n8,-999.0,y\n", s, d, message)) << message;
    EXPECT_EQ(d.dropped, 4);
    EXPECT_EQ(d.row_numbers, (std::vector<long>{2, 7}));
    EXPECT_EQ(d.values, (std::vector<double>{1, 2, 8, -999}));
    EXPECT_EQ(missing_cell_text(s), "an empty, \"?\" or \"-999\" cell");
    EXPECT_EQ(missing_cell_text(prep_settings{}), "an empty or NA cell");
    s.missing_words.clear();
    EXPECT_EQ(missing_cell_text(s), "an empty cell");
    // Without NA among them it is a class's name.
    ASSERT_TRUE(read_text("a,label\n1,NA\n2,EU\n", s, d, message)) << message;
    // drop_missing is still on, so row 2 would be gone if NA still counted as missing.
    EXPECT_EQ(d.class_names, (std::vector<std::string>{"NA", "EU"}));
}

TEST(prep_data, names_and_cells_shown_printable)
{
    struct shown_case {
        std::string text;
        std::string name;    // shown_name
        std::string quoted;  // quoted_name
    };
    // Some literals are split because a hex escape takes every hex digit that follows: "\x9f"
    // directly before "e" would be read as one longer escape. The text with a NUL needs its length
    // given, or the string would end at the NUL.
    const shown_case cases[] = {
        {"petal width (cm)", "petal width (cm)", "\"petal width (cm)\""},
        {"Gr\xc3\xb6\xc3\x9f"
         "e \xe2\x82\xac",
         "Gr\xc3\xb6\xc3\x9f"
         "e \xe2\x82\xac",
         "\"Gr\xc3\xb6\xc3\x9f"
         "e \xe2\x82\xac\""},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd", "\"a\\tb\\nc\\rd\""},
        {std::string("x\0y", 3), "x\\x00y", "\"x\\x00y\""},
        {"\x1b[31mred\x7f", "\\x1b[31mred\\x7f", "\"\\x1b[31mred\\x7f\""},
        {"caf\xe9", "caf\\xe9", "\"caf\\xe9\""},       // Latin-1
        {"\xc3", "\\xc3", "\"\\xc3\""},                // cut
        {"\xc0\xaf", "\\xc0\\xaf", "\"\\xc0\\xaf\""},  // overlong
        {"\xc2\x9b"
         "1m",
         "\\xc2\\x9b1m", "\"\\xc2\\x9b1m\""},      // a C1 control
        {"\xc2\xa0", "\xc2\xa0", "\"\xc2\xa0\""},  // no-break space
        {"say \"hi\" \\", "say \"hi\" \\", "\"say \\\"hi\\\" \\\\\""},
    };
    for (const shown_case& c : cases) {
        EXPECT_EQ(shown_name(c.text), c.name) << testing::PrintToString(c.text);
        // Only the quoted form escapes quotes and backslashes; shown_name leaves them as they are,
        // as the last case shows.
        EXPECT_EQ(quoted_name(c.text), c.quoted) << testing::PrintToString(c.text);
        EXPECT_EQ(shown_cell(c.text), c.quoted) << testing::PrintToString(c.text);
    }
    // A long cell is cut between characters, never inside one.
    for (std::size_t before = 55; before <= 60; ++before) {
        const std::string cell = std::string(before, 'x') + "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac";
        const std::string shown = shown_cell(cell);
        EXPECT_EQ(shown.find("\\x"), std::string::npos) << shown;
        EXPECT_EQ(shown.substr(shown.size() - 4), "...\"") << shown;
        // At most 60 bytes of the cell, plus two quotes and three dots.
        EXPECT_LE(shown.size(), 60u + 5u) << shown;
    }
}

TEST(prep_data, a_sample_is_seeded_and_keeps_the_file_order)
{
    std::string text = "x,label\n";
    for (int i = 0; i < 1000; ++i)
        text += std::to_string(i) + "," + (i % 3 == 0 ? "p" : "q") + "\n";
    prep_settings s;
    s.sample = 100;
    prep_data a, b;
    std::string message;
    ASSERT_TRUE(read_text(text, s, a, message)) << message;
    ASSERT_TRUE(read_text(text, s, b, message)) << message;
    EXPECT_TRUE(a.sampled);
    EXPECT_EQ(a.rows_read, 1000);
    ASSERT_EQ(prep_rows(a), 100u);
    EXPECT_EQ(a.row_numbers, b.row_numbers);
    EXPECT_TRUE(std::is_sorted(a.row_numbers.begin(), a.row_numbers.end()));
    // With a single input column, values[r] belongs to row r. The file has x = i in row i + 2, so
    // this shows that values and row numbers stayed paired through the sampling.
    for (std::size_t r = 0; r < prep_rows(a); ++r)
        EXPECT_EQ(a.values[r], static_cast<double>(a.row_numbers[r] - 2)) << "row " << a.row_numbers[r];
    // Rows from all over the file, not its start.
    EXPECT_GT(a.row_numbers.back(), 900);
    EXPECT_LT(a.row_numbers.front(), 100);
    s.seed = 2;
    ASSERT_TRUE(read_text(text, s, b, message)) << message;
    EXPECT_NE(a.row_numbers, b.row_numbers);
    // A sample larger than the file takes every row.
    s.sample = 5000;
    ASSERT_TRUE(read_text(text, s, b, message)) << message;
    EXPECT_FALSE(b.sampled);
    EXPECT_EQ(prep_rows(b), 1000u);
}

TEST(prep_data, new_rows_take_the_columns_by_name_and_the_known_classes)
{
    prep_description known;
    known.inputs = {{3, "b", 0, 10}, {1, "a", 0, 1}};
    known.label_column = 2;
    known.label_name = "kind";
    known.classes = {{"y", 0, 0}, {"x", 0, 0}};
    prep_settings s;
    prep_data d;
    std::string message;
    ASSERT_TRUE(read_text("kind,a,extra,b\nx,1,zz,5\ny,0,zz,6\n", s, d, message, &known)) << message;
    // The inputs follow the description's order, b before a, not the file's. The column "extra" is
    // ignored, so its text cells do no harm.
    EXPECT_EQ(d.input_columns, (std::vector<int>{3, 1}));
    // Class indexes come from the description: x is 1 although it appears first in this file.
    EXPECT_EQ(d.units, (std::vector<int>{1, 0}));
    EXPECT_EQ(d.values, (std::vector<double>{5, 1, 6, 0}));
    EXPECT_FALSE(read_text("kind,a,b\nz,1,5\n", s, d, message, &known));
    // Rows and columns in messages count from 1, with the header as row 1.
    EXPECT_EQ(message, "d.csv: row 2, column 1 (kind): the class \"z\" is not one of the 2 in  (y, x)");
    // Without the label column every row is without a class.
    ASSERT_TRUE(read_text("a,b\n1,5\n", s, d, message, &known)) << message;
    EXPECT_EQ(d.label_column, -1);
    EXPECT_EQ(d.units, (std::vector<int>{-1}));
    // A missing label column is accepted, but a missing input fails the read.
    EXPECT_FALSE(read_text("a,kind\n1,x\n", s, d, message, &known));
    EXPECT_EQ(message, "d.csv: no column named \"b\", an input in ");
}

TEST(prep_split, holds_out_each_class_in_proportion)
{
    prep_settings s;
    prep_data d;
    std::string message;
    ASSERT_TRUE(read_text(class_rows({50, 30, 20}), s, d, message)) << message;
    prep_split split;
    ASSERT_TRUE(split_prep_data(d, 0.2, 1, split, message)) << message;
    EXPECT_EQ(split.held, 20);
    EXPECT_EQ(split.training, 80);
    // A fifth of 50, 30 and 20 is whole for each class, so no remainders come into play.
    EXPECT_EQ(split.held_out_per_class, (std::vector<int>{10, 6, 4}));
    EXPECT_EQ(split.training_per_class, (std::vector<int>{40, 24, 16}));
    // Counts the marks again from the rows themselves, so that held_out and the per-class totals
    // cannot drift apart. Every row has a class here, so its unit is a valid index.
    std::vector<int> counted(3, 0);
    for (std::size_t r = 0; r < prep_rows(d); ++r)
        counted[static_cast<std::size_t>(d.units[r])] += split.held_out[r];
    EXPECT_EQ(counted, split.held_out_per_class);

    // The seed chooses the rows; the same seed the same rows.
    prep_split again, other;
    ASSERT_TRUE(split_prep_data(d, 0.2, 1, again, message));
    ASSERT_TRUE(split_prep_data(d, 0.2, 2, other, message));
    EXPECT_EQ(split.held_out, again.held_out);
    EXPECT_NE(split.held_out, other.held_out);
    // Another seed changes which rows are held out, never how many of each class.
    EXPECT_EQ(other.held_out_per_class, split.held_out_per_class);
}

TEST(prep_split, largest_remainders_reach_the_rounded_total_and_each_class_keeps_a_row)
{
    prep_settings s;
    prep_data d;
    std::string message;
    // 7 rows at 0.5: 3.5 rounds to 4; shares 1.5, 1.5 and 0.5 (a class of
    // one keeps its row).
    ASSERT_TRUE(read_text(class_rows({3, 3, 1}), s, d, message)) << message;
    prep_split split;
    ASSERT_TRUE(split_prep_data(d, 0.5, 1, split, message)) << message;
    EXPECT_EQ(split.held, 4);
    // The whole parts 1, 1 and 0 make 2; the two rows still owed go to the two classes that can
    // spare one.
    EXPECT_EQ(split.held_out_per_class, (std::vector<int>{2, 2, 0}));
    // 33 rows of 11 classes at 0.1: 3 held out, from the first classes of
    // the equal remainders.
    ASSERT_TRUE(read_text(class_rows(std::vector<int>(11, 3)), s, d, message)) << message;
    ASSERT_TRUE(split_prep_data(d, 0.1, 1, split, message)) << message;
    EXPECT_EQ(split.held, 3);
    EXPECT_EQ(split.held_out_per_class, (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Nothing to hold out.
    ASSERT_TRUE(read_text(class_rows({1, 1}), s, d, message)) << message;
    // 0.2 of 2 rows is 0.4, which rounds to 0. That is reported as a failure, not returned as an
    // empty split.
    EXPECT_FALSE(split_prep_data(d, 0.2, 1, split, message));
    EXPECT_EQ(message, "d.csv: -t0.2 of 2 rows holds out no row (each class keeps one for training)");
}

TEST(prep_scaling, training_range_to_0_1_clipped_outside_constant_is_half)
{
    bool clipped = false;
    EXPECT_EQ(scale_value(2.0, 2.0, 6.0, clipped), 0.0);
    EXPECT_EQ(scale_value(6.0, 2.0, 6.0, clipped), 1.0);
    EXPECT_EQ(scale_value(3.0, 2.0, 6.0, clipped), 0.25);
    // Both ends of the range count as inside, so neither 2 nor 6 sets the flag.
    EXPECT_FALSE(clipped);
    EXPECT_EQ(scale_value(7.0, 2.0, 6.0, clipped), 1.0);
    EXPECT_TRUE(clipped);
    clipped = false;
    EXPECT_EQ(scale_value(-1.0, 2.0, 6.0, clipped), 0.0);
    EXPECT_TRUE(clipped);
    clipped = false;
    // With equal bounds there is no width to divide by, so even 9 gives 0.5 and does not count as
    // clipped.
    EXPECT_EQ(scale_value(9.0, 4.0, 4.0, clipped), 0.5);
    EXPECT_FALSE(clipped);
    // Ranges wider than a double's difference.
    EXPECT_EQ(scale_value(0.0, -1e308, 1e308, clipped), 0.5);
    EXPECT_EQ(scale_value(1e308, -1e308, 1e308, clipped), 1.0);
}

TEST(prep_patterns, lines_of_scaled_inputs_one_hot_targets_and_row_tags)
{
    prep_settings s;
    prep_data d;
    std::string message;
    ASSERT_TRUE(read_text("a,b,k\n1,5,x\n3,5,y\n2,5,x\n9,5,y\n", s, d, message)) << message;
    const std::vector<char> held = {0, 0, 0, 1};
    // The ranges come from the three training rows: a runs from 1 to 3 and b is always 5. The
    // held-out row has a = 9, outside its range.
    const std::vector<double> lo = {1, 5}, hi = {3, 5};
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    long clipped = 0;
    // The fourth argument picks the rows whose mark equals it, so the training rows are written
    // first and the held-out row after them on the same stream.
    ASSERT_TRUE(write_patterns(out, d, &held, 0, lo, hi, 2, clipped));
    ASSERT_TRUE(write_patterns(out, d, &held, 1, lo, hi, 2, clipped));
    // Closing flushes the stream and brings buffer and size up to date, so it must come before
    // they are read.
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), "0 0.5 1 0 2\n1 0.5 0 1 3\n0.5 0.5 1 0 4\n1 0.5 0 1 5\n");
    EXPECT_EQ(clipped, 1);
    // The memory made by open_memstream outlives the stream and is the caller's to free.
    std::free(buffer);
}

}  // namespace
