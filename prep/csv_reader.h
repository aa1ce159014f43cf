// Rows of a CSV file, read in pieces through libcsv (quoted cells with
// delimiters, quotes and line breaks inside, CR, LF or CRLF line ends) in
// its strict mode, so that a stray quote is an error with its row and
// column rather than a guess. A UTF-8 byte-order mark is skipped. The
// delimiter is given, or found in the first row: the one of comma,
// semicolon and tab that stands there most often outside quotes (a comma
// when none does).
//
// Rows are numbered as the file's lines are: the first line is row 1, and
// blank lines count (they are no rows of cells); a line break inside a
// quoted cell does not start a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <csv.h>

// The largest cell, and the largest row (all its cells), in bytes: beyond
// them the reading stops, so that a file without line ends (/dev/zero) or
// with endless rows costs bounded memory.
constexpr std::size_t MAX_CSV_CELL = std::size_t(1) << 20;
constexpr std::size_t MAX_CSV_ROW = std::size_t(1) << 27;
// How much of the file's start is looked at for the first row's end when
// the delimiter is to be found.
constexpr std::size_t MAX_CSV_FIRST_ROW_SCAN = std::size_t(1) << 24;
// How much of the file's start a text check looks at (text_check).
constexpr std::size_t CSV_TEXT_CHECK = std::size_t(1) << 16;

struct csv_row {
    long number = 0;
    std::string text;               // the cells' bytes, one after the other
    std::vector<std::size_t> ends;  // where each cell ends in text
};

inline std::size_t csv_cells(const csv_row& r)
{
    return r.ends.size();
}

inline std::string_view csv_cell(const csv_row& r, std::size_t i)
{
    const std::size_t begin = i == 0 ? 0 : r.ends[i - 1];
    return std::string_view(r.text).substr(begin, r.ends[i] - begin);
}

enum csv_stop {
    CSV_END,             // the whole input was read
    CSV_STOPPED,         // on_row asked to stop
    CSV_MALFORMED,       // a quote in an unquoted cell, or text after a closing quote
    CSV_UNCLOSED_QUOTE,  // the input ends inside a quoted cell
    CSV_CELL_TOO_LONG,   // a cell beyond MAX_CSV_CELL
    CSV_ROW_TOO_LONG,    // a row beyond MAX_CSV_ROW
    CSV_TOO_MANY_CELLS,  // a row with more than max_cells cells
    CSV_NO_MEMORY,
    CSV_READ_FAILED,  // the stream failed before its end
    CSV_NOT_TEXT,     // the text check found a NUL, UTF-16 or bytes that are not UTF-8
};

// What the text check found.
enum csv_not_text { CSV_TEXT_NUL, CSV_TEXT_UTF16, CSV_TEXT_NOT_UTF8 };

struct csv_reader {
    // Settings, before start_csv.
    char delimiter = 0;                          // ',', ';' or '\t'; 0: found in the first row
    std::size_t max_cells = SIZE_MAX;            // may be changed by on_row
    std::function<bool(const csv_row&)> on_row;  // false stops the reading
    // Look at the first CSV_TEXT_CHECK bytes before any row is read, and
    // stop with CSV_NOT_TEXT when they are not UTF-8 text: a binary file is
    // refused as one rather than read as cells of raw bytes.
    bool text_check = false;

    // What was found.
    char used_delimiter = ',';
    bool delimiter_found = false;  // found in the first row, not given
    bool byte_order_mark = false;
    csv_stop stop = CSV_END;
    long stop_row = 0;                     // where it stopped, for the failures
    std::size_t stop_column = 0;           // from 1
    csv_not_text not_text = CSV_TEXT_NUL;  // CSV_NOT_TEXT: why
    std::size_t stop_byte = 0;             // CSV_NOT_TEXT: where, from 1

    // The work.
    csv_parser parser{};
    bool parsing = false;  // the parser is set up: the first row was seen
    bool stopped = false;
    bool text_checked = false;
    std::string first_bytes;  // held until the first row's end is seen (and the text check is done)
    csv_row row;
    long next_row = 1;
    int last_end = 0;  // the character that ended the last line
};

// The length of the UTF-8 sequence that s begins with: 1 to 4; 0 when it
// is not a valid one (an overlong form, a surrogate, beyond U+10FFFF, a
// stray continuation byte); -1 when s ends inside one that is valid so far.
int utf8_sequence(std::string_view s);

// Sets up r for its settings. False when libcsv cannot be set up.
bool start_csv(csv_reader& r);

// Takes the next bytes of the input. False once the reading has stopped
// (r.stop says why); later bytes are not looked at.
bool feed_csv(csv_reader& r, const char* bytes, std::size_t size);

// The input has ended: the last row is delivered. Returns r.stop.
csv_stop finish_csv(csv_reader& r);

// Releases what start_csv set up; r may be started again.
void free_csv(csv_reader& r);

// start_csv, the whole stream from its position in pieces, finish_csv and
// free_csv. Returns r.stop.
csv_stop read_csv_stream(csv_reader& r, std::FILE* file);

// What r.stop means, for a message (empty for CSV_END and CSV_STOPPED).
std::string csv_stop_text(const csv_reader& r);
