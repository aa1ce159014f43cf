// The CSV reader: cells as RFC 4180 has them, row numbers as the file's
// lines, the delimiter found in the first row, and the same rows whatever
// pieces the input comes in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv_reader.h"

namespace {

struct read_result {
    std::vector<long> numbers;
    std::vector<std::vector<std::string>> rows;
    csv_stop stop = CSV_END;
    long stop_row = 0;
    std::size_t stop_column = 0;
    char delimiter = 0;
    bool found = false;
    bool bom = false;
    csv_not_text not_text = CSV_TEXT_NUL;
    std::size_t stop_byte = 0;
};

// The input fed in pieces of `piece` bytes (all at once for 0).
read_result read(const std::string& text, std::size_t piece = 0, char delimiter = 0, std::size_t max_cells = SIZE_MAX,
                 bool text_check = false)
{
    read_result out;
    csv_reader r;
    r.delimiter = delimiter;
    r.text_check = text_check;
    r.max_cells = max_cells;
    r.on_row = [&](const csv_row& row) {
        out.numbers.push_back(row.number);
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < csv_cells(row); ++i)
            cells.emplace_back(csv_cell(row, i));
        out.rows.push_back(cells);
        return true;
    };
    EXPECT_TRUE(start_csv(r));
    const std::size_t step = piece == 0 ? text.size() + 1 : piece;
    bool going = true;
    for (std::size_t at = 0; going && at < text.size(); at += step)
        going = feed_csv(r, text.data() + at, std::min(step, text.size() - at));
    if (going)
        finish_csv(r);
    free_csv(r);
    out.stop = r.stop;
    out.stop_row = r.stop_row;
    out.stop_column = r.stop_column;
    out.delimiter = r.used_delimiter;
    out.found = r.delimiter_found;
    out.bom = r.byte_order_mark;
    out.not_text = r.not_text;
    out.stop_byte = r.stop_byte;
    return out;
}

read_result read_checked(const std::string& text, std::size_t piece = 0, char delimiter = 0)
{
    return read(text, piece, delimiter, SIZE_MAX, true);
}

using rows = std::vector<std::vector<std::string>>;

TEST(csv_reader, quoted_cells_hold_delimiters_quotes_and_line_breaks)
{
    // The unquoted cell " 3 " comes out as "3", while the blank inside the quoted "a, b" stays.
    const read_result r = read("name,\"a, b\",c\n\"x \"\"y\"\"\",\"line\none\", 3 \n");
    EXPECT_EQ(r.stop, CSV_END);
    EXPECT_EQ(r.rows, (rows{{"name", "a, b", "c"}, {"x \"y\"", "line\none", "3"}}));
    EXPECT_EQ(r.numbers, (std::vector<long>{1, 2}));
}

TEST(csv_reader, rows_are_numbered_as_lines_blank_ones_counted)
{
    // CRLF, a blank line, a blank line of spaces, a line break inside
    // quotes (no new row) and a last row without its line end.
    const read_result r = read("a,b\r\n1,2\r\n\r\n   \r\n\"3\n\",4\r\n5,6");
    EXPECT_EQ(r.stop, CSV_END);
    EXPECT_EQ(r.rows, (rows{{"a", "b"}, {"1", "2"}, {"3\n", "4"}, {"5", "6"}}));
    // The empty line is 3 and the line of spaces 4, so the quoted row is 5. The break inside its
    // quotes is not counted, which makes the last row 6 and not 7.
    EXPECT_EQ(r.numbers, (std::vector<long>{1, 2, 5, 6}));
    const read_result lf = read("\n\na,b\n1,2\n\n");
    EXPECT_EQ(lf.numbers, (std::vector<long>{3, 4}));
    const read_result cr = read("a,b\r1,2\r\r3,4\r");
    EXPECT_EQ(cr.numbers, (std::vector<long>{1, 2, 4}));
}

TEST(csv_reader, delimiter_found_in_the_first_row_or_given)
{
    // The first row has two semicolons outside quotes and no comma; the comma in "1,5" comes too
    // late to count and stays in its cell.
    const read_result semi = read("a;b;\"c;d\"\n1,5;2;3\n");
    EXPECT_EQ(semi.delimiter, ';');
    EXPECT_TRUE(semi.found);
    EXPECT_EQ(semi.rows, (rows{{"a", "b", "c;d"}, {"1,5", "2", "3"}}));
    // Blanks around a cell go, as in "2 ", but the tab inside the quotes of the last cell is kept.
    const read_result tab = read("a\tb c\t c\n 1\t2 \t\"3\t\"\n");
    EXPECT_EQ(tab.delimiter, '\t');
    EXPECT_EQ(tab.rows, (rows{{"a", "b c", "c"}, {"1", "2", "3\t"}}));
    // Commas win a tie; one column is read with commas.
    EXPECT_EQ(read("a,b;c\n").delimiter, ',');
    EXPECT_EQ(read("a\n1\n").delimiter, ',');
    // Quoted delimiters do not count.
    EXPECT_EQ(read("\"a;b;c\",d\n").delimiter, ',');
    const read_result given = read("a;b,c\n", 0, ';');
    EXPECT_FALSE(given.found);
    EXPECT_EQ(given.rows, (rows{{"a", "b,c"}}));
}

TEST(csv_reader, byte_order_mark_is_skipped)
{
    // The literal is split because a hex escape takes in every hex digit after it: the "a" would
    // otherwise become part of \xbf.
    const read_result r = read("\xef\xbb\xbf"
                               "a,b\n1,2\n");
    EXPECT_TRUE(r.bom);
    EXPECT_EQ(r.rows, (rows{{"a", "b"}, {"1", "2"}}));
    // Only at the start, and only whole.
    EXPECT_EQ(read("a,\xef\xbb\xbf"
                   "b\n")
                  .rows,
              (rows{{"a", "\xef\xbb\xbf"
                          "b"}}));
    // Two of the mark's three bytes are ordinary text and belong to the first cell.
    EXPECT_EQ(read("\xef\xbb"
                   "a\n")
                  .rows,
              (rows{{"\xef\xbb"
                     "a"}}));
}

TEST(csv_reader, malformed_quotes_stop_with_row_and_column)
{
    const read_result stray = read("a,b\n1,\"2\"x\n");
    EXPECT_EQ(stray.stop, CSV_MALFORMED);
    EXPECT_EQ(stray.stop_row, 2);
    EXPECT_EQ(stray.stop_column, 2u);
    EXPECT_EQ(stray.rows, (rows{{"a", "b"}}));
    const read_result inside = read("a,b\n1,x\"y\n");
    EXPECT_EQ(inside.stop, CSV_MALFORMED);
    EXPECT_EQ(inside.stop_column, 2u);
    const read_result open = read("a,b\n\n1,\"2\n3\n");
    EXPECT_EQ(open.stop, CSV_UNCLOSED_QUOTE);
    EXPECT_EQ(open.stop_row, 3);
    EXPECT_EQ(open.stop_column, 2u);
}

TEST(csv_reader, bounds_on_cells_rows_and_cell_size)
{
    // The bound of 2 lets the header through; the third cell of row 2 is the first beyond it.
    const read_result many = read("a,b\n1,2,3\n", 0, 0, 2);
    EXPECT_EQ(many.stop, CSV_TOO_MANY_CELLS);
    EXPECT_EQ(many.stop_row, 2);
    EXPECT_EQ(many.stop_column, 3u);
    // A cell without end (NUL bytes, as from /dev/zero) stops at its bound.
    const std::string zeros(MAX_CSV_CELL + 10000, '\0');
    const read_result huge = read(zeros, 65536);
    EXPECT_EQ(huge.stop, CSV_CELL_TOO_LONG);
    EXPECT_EQ(huge.stop_row, 1);
    EXPECT_TRUE(huge.rows.empty());
}

TEST(csv_reader, same_rows_in_any_pieces)
{
    // Small pieces cut this text inside the byte-order mark, between CR and LF, between the two
    // quotes of a doubled quote, and in the first row before the delimiter is settled.
    const std::string text = "\xef\xbb\xbf\"h;1\";h2;\"h\n3\"\r\n\r\n1;\"a;\"\"b\";3\r\n4;5;6";
    const read_result whole = read(text);
    ASSERT_EQ(whole.stop, CSV_END);
    EXPECT_EQ(whole.delimiter, ';');
    EXPECT_EQ(whole.rows, (rows{{"h;1", "h2", "h\n3"}, {"1", "a;\"b", "3"}, {"4", "5", "6"}}));
    // A piece as long as the text would only repeat the whole read above, so the loop ends one
    // short of it.
    for (std::size_t piece = 1; piece < text.size(); ++piece) {
        const read_result r = read(text, piece);
        EXPECT_EQ(r.rows, whole.rows) << "pieces of " << piece;
        EXPECT_EQ(r.numbers, whole.numbers) << "pieces of " << piece;
        EXPECT_EQ(r.delimiter, ';') << "pieces of " << piece;
    }
}

TEST(csv_reader, utf8_sequences_and_what_is_no_utf8)
{
    struct sequence_case {
        std::string bytes;
        int length;
    };
    const sequence_case cases[] = {
        {"a", 1},
        {"\x7f", 1},
        {"\xc3\xa9x", 2},         // é
        {"\xe2\x82\xac", 3},      // €
        {"\xf0\x9f\x98\x80", 4},  // U+1F600
        {"\xf4\x8f\xbf\xbf", 4},  // U+10FFFF, the last
        {"\x80", 0},              // a continuation byte alone
        {"\xc0\xaf", 0},          // an overlong '/'
        {"\xc1\xbf", 0},          // overlong
        {"\xe0\x80\xaf", 0},      // overlong in three bytes
        {"\xf0\x80\x80\xaf", 0},  // overlong in four bytes
        {"\xed\xa0\x80", 0},      // a surrogate, U+D800
        {"\xf4\x90\x80\x80", 0},  // past U+10FFFF
        {"\xf5\x80\x80\x80", 0},  // no lead byte
        {"\xff", 0},              // no lead byte
        {"\xc3x", 0},             // a lead byte without its continuation
        {"\xe2\x82x", 0},         // cut by another character
        {"\xc3", -1},             // cut by the end
        {"\xf0\x9f\x98", -1},     // cut by the end
        {"", -1},
    };
    for (const sequence_case& c : cases)
        EXPECT_EQ(utf8_sequence(c.bytes), c.length) << testing::PrintToString(c.bytes);
}

// The start of the input is checked before any row is delivered, and
// stops at its first fault whatever pieces it comes in.
TEST(csv_reader, text_check_stops_a_file_that_is_no_text_before_its_rows)
{
    std::string rows = "a,b\n";
    while (rows.size() < 1000)
        rows += "1,2\n";
    struct text_case {
        std::string name;
        std::string text;
        csv_not_text why;
        std::size_t byte;
    };
    const text_case cases[] = {
        {"nul", rows + std::string(1, '\0') + "3,4\n", CSV_TEXT_NUL, rows.size() + 1},
        {"nul_after_bad_utf8", rows + "\xff" + std::string(1, '\0'), CSV_TEXT_NUL, rows.size() + 2},
        {"latin1", rows + "caf\xe9,1\n", CSV_TEXT_NOT_UTF8, rows.size() + 4},
        {"cut_at_the_end", rows + "caf\xc3", CSV_TEXT_NOT_UTF8, rows.size() + 4},
        {"utf16",
         "\xff\xfe"
         "a\0,\0",
         CSV_TEXT_UTF16, 1},
    };
    for (const text_case& c : cases)
        for (const std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(4096)}) {
            const read_result r = read_checked(c.text, piece);
            EXPECT_EQ(r.stop, CSV_NOT_TEXT) << c.name << ", pieces of " << piece;
            EXPECT_EQ(r.not_text, c.why) << c.name << ", pieces of " << piece;
            EXPECT_EQ(r.stop_byte, c.byte) << c.name << ", pieces of " << piece;
            EXPECT_TRUE(r.rows.empty()) << c.name << ", pieces of " << piece;
        }
    // Without the check the same bytes are cells.
    EXPECT_EQ(read(rows + "caf\xe9,1\n").stop, CSV_END);
}

TEST(csv_reader, text_check_passes_utf8_text_and_looks_at_the_start_only)
{
    // A character across the end of the checked bytes, a byte-order mark,
    // text in several scripts: rows as without the check, in any pieces.
    std::string text = "\xef\xbb\xbf"
                       "name;Gr\xc3\xb6\xc3\x9f"
                       "e\n";
    while (text.size() < CSV_TEXT_CHECK - 1)
        text += "x;1\n";
    text.resize(CSV_TEXT_CHECK - 1);
    text += "\xe2\x82\xac;\xce\xbb\n";
    const read_result plain = read(text);
    ASSERT_EQ(plain.stop, CSV_END);
    for (const std::size_t piece : {std::size_t(0), std::size_t(1000), CSV_TEXT_CHECK - 1, CSV_TEXT_CHECK}) {
        const read_result r = read_checked(text, piece);
        EXPECT_EQ(r.stop, CSV_END) << "pieces of " << piece;
        EXPECT_EQ(r.rows, plain.rows) << "pieces of " << piece;
        EXPECT_EQ(r.numbers, plain.numbers) << "pieces of " << piece;
        EXPECT_EQ(r.delimiter, ';') << "pieces of " << piece;
    }
    // Past the checked bytes a NUL or a stray byte is a cell's.
    const read_result late = read_checked(text + "\xff;" + std::string(1, '\0') + "\n", 4096);
    EXPECT_EQ(late.stop, CSV_END);
    ASSERT_FALSE(late.rows.empty());
    EXPECT_EQ(late.rows.back(), (std::vector<std::string>{"\xff", std::string(1, '\0')}));
    // Short text, with the delimiter given, is read at its end.
    const read_result small = read_checked("a\tb\n1\t2\n", 1, '\t');
    EXPECT_EQ(small.stop, CSV_END);
    EXPECT_EQ(small.rows, (rows{{"a", "b"}, {"1", "2"}}));
}

TEST(csv_reader, empty_input_has_no_rows)
{
    EXPECT_EQ(read("").stop, CSV_END);
    EXPECT_TRUE(read("").rows.empty());
    EXPECT_TRUE(read("\n\r\n  \n").rows.empty());
}

}  // namespace
