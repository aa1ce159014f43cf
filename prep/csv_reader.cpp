#include "csv_reader.h"

#include <cstdlib>
#include <cstring>

namespace {

// libcsv grows a cell's buffer through this; past MAX_CSV_CELL it refuses,
// and libcsv reports that as memory it could not have.
thread_local bool cell_refused = false;

void* limited_realloc(void* p, std::size_t size)
{
    if (size > MAX_CSV_CELL + 4096) {
        cell_refused = true;
        return nullptr;
    }
    return std::realloc(p, size);
}

// With tabs between the cells only blanks are trimmed around them.
int blank_only(unsigned char c)
{
    return c == ' ';
}

void halt(csv_reader& r, csv_stop why, std::size_t column)
{
    r.stopped = true;
    r.stop = why;
    r.stop_row = r.next_row;
    r.stop_column = column;
}

void on_cell(void* s, std::size_t len, void* data)
{
    csv_reader& r = *static_cast<csv_reader*>(data);
    if (r.stopped)
        return;
    csv_row& row = r.row;
    if (row.ends.size() >= r.max_cells) {
        halt(r, CSV_TOO_MANY_CELLS, row.ends.size() + 1);
        return;
    }
    if (row.text.size() + len > MAX_CSV_ROW) {
        halt(r, CSV_ROW_TOO_LONG, row.ends.size() + 1);
        return;
    }
    row.text.append(static_cast<const char*>(s), len);
    row.ends.push_back(row.text.size());
}

// Called at the end of every row and, with CSV_REPALL_NL, for every line
// end outside one: a line end that follows a row's end or a CR of its own
// CRLF pair is part of it, any other is a blank line.
void on_row_end(int c, void* data)
{
    csv_reader& r = *static_cast<csv_reader*>(data);
    if (r.stopped)
        return;
    if (!r.row.ends.empty()) {
        r.row.number = r.next_row;
        if (r.on_row && !r.on_row(r.row)) {
            halt(r, CSV_STOPPED, 0);
            return;
        }
        ++r.next_row;
        r.row.text.clear();
        r.row.ends.clear();
    } else if (c == CSV_LF && r.last_end == CSV_CR) {
        // the LF of a CRLF
    } else if (c != -1) {
        ++r.next_row;
    }
    r.last_end = c;
}

bool parse(csv_reader& r, const char* bytes, std::size_t size)
{
    const std::size_t done = csv_parse(&r.parser, bytes, size, on_cell, on_row_end, &r);
    if (r.stopped)
        return false;
    if (done < size) {
        const int e = csv_error(&r.parser);
        const csv_stop why = e == CSV_EPARSE                      ? CSV_MALFORMED
                             : (cell_refused || e == CSV_ETOOBIG) ? CSV_CELL_TOO_LONG
                                                                  : CSV_NO_MEMORY;
        halt(r, why, r.row.ends.size() + 1);
        return false;
    }
    return true;
}

constexpr char BYTE_ORDER_MARK[] = "\xef\xbb\xbf";

// The text check on the bytes held so far: false, with r stopped, when
// they are not UTF-8 text. A sequence cut by the end of the checked bytes
// is whole unless the input ends there (at_end).
bool check_text(csv_reader& r, bool at_end)
{
    const std::string_view held(r.first_bytes);
    const std::string_view bytes = held.substr(0, CSV_TEXT_CHECK);
    r.text_checked = true;
    auto refuse = [&](csv_not_text why, std::size_t at) {
        halt(r, CSV_NOT_TEXT, 0);
        r.not_text = why;
        r.stop_byte = at + 1;
        return false;
    };
    if (bytes.substr(0, 2) == "\xff\xfe" || bytes.substr(0, 2) == "\xfe\xff")
        return refuse(CSV_TEXT_UTF16, 0);
    // A NUL is told first: it marks a binary file, whatever else it holds.
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string_view::npos)
        return refuse(CSV_TEXT_NUL, nul);
    for (std::size_t i = 0; i < bytes.size();) {
        const int n = utf8_sequence(bytes.substr(i));
        if (n > 0) {
            i += static_cast<std::size_t>(n);
        } else if (n < 0 && !(at_end && bytes.size() == held.size())) {
            break;
        } else {
            return refuse(CSV_TEXT_NOT_UTF8, i);
        }
    }
    return true;
}

// The first row's end in bytes, outside quotes, after any blank lines; the
// delimiters counted in that row. False while it has not ended there.
bool first_row_end(const std::string& bytes, std::size_t from, int counts[3])
{
    bool quoted = false, any = false;
    counts[0] = counts[1] = counts[2] = 0;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (quoted) {
            continue;
        } else if (c == '\n' || c == '\r') {
            if (any)
                return true;
        } else if (c == ',') {
            ++counts[0];
            any = true;
        } else if (c == ';') {
            ++counts[1];
            any = true;
        } else if (c == '\t') {
            ++counts[2];
        } else if (c != ' ') {
            any = true;
        }
    }
    return false;
}

// Sets up the parser once the first row (or all there is) has come, and
// parses what was held back.
bool begin_parsing(csv_reader& r)
{
    std::size_t skip = 0;
    if (r.first_bytes.compare(0, 3, BYTE_ORDER_MARK) == 0) {
        r.byte_order_mark = true;
        skip = 3;
    }
    if (r.delimiter == 0) {
        int counts[3];
        first_row_end(r.first_bytes, skip, counts);
        const char choices[3] = {',', ';', '\t'};
        int best = 0;
        for (int i = 1; i < 3; ++i)
            if (counts[i] > counts[best])
                best = i;
        r.used_delimiter = choices[best];
        r.delimiter_found = true;
    } else {
        r.used_delimiter = r.delimiter;
    }
    csv_set_delim(&r.parser, static_cast<unsigned char>(r.used_delimiter));
    if (r.used_delimiter == '\t')
        csv_set_space_func(&r.parser, blank_only);
    r.parsing = true;
    const std::string held = std::move(r.first_bytes);
    r.first_bytes.clear();
    return parse(r, held.data() + skip, held.size() - skip);
}

}  // namespace

int utf8_sequence(std::string_view s)
{
    if (s.empty())
        return -1;
    const unsigned char c = static_cast<unsigned char>(s[0]);
    if (c < 0x80)
        return 1;
    // The sequence's length, and the range its second byte may take (which
    // rules out overlong forms, surrogates and code points past U+10FFFF).
    int n = 0;
    unsigned char low = 0x80, high = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) {
        n = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        n = 3;
        low = c == 0xe0 ? 0xa0 : 0x80;
        high = c == 0xed ? 0x9f : 0xbf;
    } else if (c >= 0xf0 && c <= 0xf4) {
        n = 4;
        low = c == 0xf0 ? 0x90 : 0x80;
        high = c == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    for (int i = 1; i < n; ++i) {
        if (static_cast<std::size_t>(i) >= s.size())
            return -1;
        const unsigned char b = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xbf))
            return 0;
    }
    return n;
}

bool start_csv(csv_reader& r)
{
    r.used_delimiter = r.delimiter != 0 ? r.delimiter : ',';
    r.delimiter_found = false;
    r.byte_order_mark = false;
    r.stop = CSV_END;
    r.stop_row = 0;
    r.stop_column = 0;
    r.not_text = CSV_TEXT_NUL;
    r.stop_byte = 0;
    r.text_checked = false;
    r.parsing = false;
    r.stopped = false;
    r.first_bytes.clear();
    r.row = csv_row{};
    r.next_row = 1;
    r.last_end = 0;
    cell_refused = false;
    if (csv_init(&r.parser, CSV_STRICT | CSV_STRICT_FINI | CSV_REPALL_NL) != 0)
        return false;
    csv_set_realloc_func(&r.parser, limited_realloc);
    csv_set_blk_size(&r.parser, 1024);
    return true;
}

bool feed_csv(csv_reader& r, const char* bytes, std::size_t size)
{
    if (r.stopped)
        return false;
    if (r.parsing)
        return parse(r, bytes, size);
    r.first_bytes.append(bytes, size);
    if (r.text_check && !r.text_checked) {
        if (r.first_bytes.size() < CSV_TEXT_CHECK)
            return true;
        if (!check_text(r, false))
            return false;
    }
    // A byte-order mark cut by the piece's end waits for the next piece.
    const std::size_t skip = r.first_bytes.compare(0, 3, BYTE_ORDER_MARK) == 0 ? 3 : 0;
    int counts[3];
    if (r.first_bytes.size() >= 3 && (r.delimiter != 0 || first_row_end(r.first_bytes, skip, counts) ||
                                      r.first_bytes.size() >= MAX_CSV_FIRST_ROW_SCAN))
        return begin_parsing(r);
    return true;
}

csv_stop finish_csv(csv_reader& r)
{
    if (r.stopped)
        return r.stop;
    if (!r.parsing && r.text_check && !r.text_checked && !check_text(r, true))
        return r.stop;
    if (!r.parsing && !begin_parsing(r))
        return r.stop;
    const std::size_t column = r.row.ends.size() + 1;
    if (csv_fini(&r.parser, on_cell, on_row_end, &r) != 0 && !r.stopped)
        halt(r, CSV_UNCLOSED_QUOTE, column);
    return r.stop;
}

void free_csv(csv_reader& r)
{
    csv_free(&r.parser);
    r.parser = csv_parser{};
}

csv_stop read_csv_stream(csv_reader& r, std::FILE* file)
{
    if (!start_csv(r)) {
        r.stop = CSV_NO_MEMORY;
        return r.stop;
    }
    std::vector<char> piece(std::size_t(1) << 18);
    for (;;) {
        const std::size_t n = std::fread(piece.data(), 1, piece.size(), file);
        if (n > 0 && !feed_csv(r, piece.data(), n))
            break;
        if (n < piece.size()) {
            if (std::ferror(file) != 0) {
                halt(r, CSV_READ_FAILED, 0);
                break;
            }
            if (std::feof(file) != 0) {
                finish_csv(r);
                break;
            }
        }
    }
    free_csv(r);
    return r.stop;
}

std::string csv_stop_text(const csv_reader& r)
{
    switch (r.stop) {
    case CSV_MALFORMED:
        return "a quote inside a cell that is not quoted, or text after a cell's closing quote";
    case CSV_UNCLOSED_QUOTE:
        return "a quoted cell that does not end";
    case CSV_CELL_TOO_LONG:
        return "a cell longer than " + std::to_string(MAX_CSV_CELL) + " bytes";
    case CSV_ROW_TOO_LONG:
        return "a row longer than " + std::to_string(MAX_CSV_ROW) + " bytes";
    case CSV_TOO_MANY_CELLS:
        return "more than " + std::to_string(r.max_cells) + " cells";
    case CSV_NO_MEMORY:
        return "not enough memory";
    case CSV_NOT_TEXT:
        switch (r.not_text) {
        case CSV_TEXT_NUL:
            return "not a text CSV file (a NUL byte at byte " + std::to_string(r.stop_byte) + ")";
        case CSV_TEXT_UTF16:
            return "not a text CSV file (UTF-16 text: iconv -f UTF-16 -t UTF-8 converts it)";
        case CSV_TEXT_NOT_UTF8:
            break;
        }
        return "not a text CSV file (invalid UTF-8 at byte " + std::to_string(r.stop_byte) +
               "; iconv -f LATIN1 -t UTF-8 converts a Latin-1 file)";
    case CSV_END:
    case CSV_STOPPED:
    case CSV_READ_FAILED:
        break;
    }
    return "";
}
