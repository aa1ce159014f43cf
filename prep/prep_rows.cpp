#include "prep_rows.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include "csv_reader.h"
#include "option_value.h"
#include "random_numbers.h"
#include "text_write.h"

namespace {

// A header wider than this is refused while it is read (the inputs are
// checked against MAX_PREP_INPUTS once it is whole).
constexpr std::size_t MAX_HEADER_CELLS = 65536;
// The constant columns named in a notice, at most.

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool is_missing(std::string_view cell, const prep_settings& s)
{
    if (cell.empty())
        return true;
    for (const std::string& w : s.missing_words)
        if (cell == w)
            return true;
    return false;
}

enum cell_kind { CELL_NUMBER, CELL_MISSING, CELL_NOT_A_NUMBER, CELL_NOT_FINITE };

// A decimal number with a point, or what it is instead.
cell_kind read_decimal(std::string_view cell, double& x)
{
    if (cell.empty())
        return CELL_NOT_A_NUMBER;
    const char* begin = cell.data();
    const char* end = begin + cell.size();
    // from_chars takes a minus, no plus.
    const char* digits = *begin == '+' && cell.size() > 1 && begin[1] != '-' ? begin + 1 : begin;
    const std::from_chars_result r = std::from_chars(digits, end, x, std::chars_format::general);
    if (r.ptr != end)
        return CELL_NOT_A_NUMBER;
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond double precision, or so small that it becomes 0 or a
        // subnormal: strtod tells which.
        const std::string text(digits, end);
        x = std::strtod(text.c_str(), nullptr);
        return std::isfinite(x) ? CELL_NUMBER : CELL_NOT_FINITE;
    }
    if (r.ec != std::errc())
        return CELL_NOT_A_NUMBER;
    return std::isfinite(x) ? CELL_NUMBER : CELL_NOT_FINITE;
}

// cell with its one comma as a point ("0,25" to "0.25"); empty when it has
// a point, or not exactly one comma.
std::string comma_as_point(std::string_view cell)
{
    if (cell.find('.') != std::string_view::npos || std::count(cell.begin(), cell.end(), ',') != 1)
        return "";
    std::string t(cell);
    t[t.find(',')] = '.';
    return t;
}

// A cell of an input column: a decimal number (its mark a comma with
// --decimal-comma), or what it is instead.
cell_kind read_number(std::string_view cell, const prep_settings& s, double& x)
{
    if (is_missing(cell, s))
        return CELL_MISSING;
    if (!s.decimal_comma)
        return read_decimal(cell, x);
    if (cell.find('.') != std::string_view::npos)
        return CELL_NOT_A_NUMBER;
    if (cell.find(',') == std::string_view::npos)
        return read_decimal(cell, x);
    const std::string t = comma_as_point(cell);
    return t.empty() ? CELL_NOT_A_NUMBER : read_decimal(t, x);
}

// What to do about a cell that is not a number, when its decimal mark is
// the other one; empty otherwise.
std::string decimal_mark_hint(std::string_view cell, const prep_settings& s)
{
    double x = 0.0;
    if (!s.decimal_comma)
        return read_decimal(comma_as_point(cell), x) != CELL_NOT_A_NUMBER
                   ? " (--decimal-comma reads a comma as the decimal mark)"
                   : "";
    return cell.find(',') == std::string_view::npos && read_decimal(cell, x) != CELL_NOT_A_NUMBER
               ? " (with --decimal-comma the decimal mark is a comma)"
               : "";
}

// s shown, to out: control characters and bytes that are not UTF-8
// escaped, so that a message is one line of text whatever a file holds.
void append_shown(std::string& out, std::string_view s, bool quotes)
{
    static const char HEX[] = "0123456789abcdef";
    auto hex = [&](unsigned char c) {
        out.append("\\x");
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 15]);
    };
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const int n = utf8_sequence(s.substr(i));
            // U+0080 to U+009F are control characters as well.
            const bool control = c == 0xc2 && n == 2 && static_cast<unsigned char>(s[i + 1]) < 0xa0;
            if (n > 0 && !control) {
                out.append(s.substr(i, static_cast<std::size_t>(n)));
                i += static_cast<std::size_t>(n);
            } else {
                hex(c);
                ++i;
            }
            continue;
        }
        if (quotes && (c == '"' || c == '\\')) {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (c < 0x20 || c == 0x7f) {
            hex(c);
        } else {
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
}

// A missing-value word in a message: bare when it is letters and digits
// (NA), quoted otherwise ("?", "-").
std::string shown_word(std::string_view w)
{
    const bool bare = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    return bare ? std::string(w) : quoted_name(w);
}

// A missing cell in a message: "an empty cell", "NA, a missing value".
std::string missing_value_text(std::string_view cell)
{
    return cell.empty() ? "an empty cell" : shown_word(cell) + ", a missing value";
}

}  // namespace

// A cell's text in a message: quoted, control characters escaped, long
// ones cut.
std::string shown_cell(std::string_view cell)
{
    constexpr std::size_t SHOWN = 60;
    std::size_t cut = std::min(cell.size(), SHOWN);
    if (cut < cell.size()) {
        // Not inside a character: back to the start of the one cut.
        std::size_t start = cut;
        while (start > 0 && cut - start < 3 && (static_cast<unsigned char>(cell[start]) & 0xc0) == 0x80)
            --start;
        const int n = utf8_sequence(cell.substr(start));
        if (n > 0 && start + static_cast<std::size_t>(n) > cut)
            cut = start;
    }
    std::string q = quoted_name(cell.substr(0, cut));
    if (cut < cell.size())
        q.insert(q.size() - 1, "...");
    return q;
}

std::string shown_name(std::string_view name)
{
    std::string out;
    append_shown(out, name, false);
    return out;
}

std::string quoted_name(std::string_view name)
{
    std::string out = "\"";
    append_shown(out, name, true);
    out.push_back('"');
    return out;
}

std::string missing_cell_text(const prep_settings& s)
{
    const std::vector<std::string>& w = s.missing_words;
    if (w.empty())
        return "an empty cell";
    std::string text = "an empty";
    for (std::size_t i = 0; i + 1 < w.size(); ++i)
        text += ", " + shown_word(w[i]);
    return text + " or " + shown_word(w.back()) + " cell";
}

// "data.csv: row 5, column 3 (petal_length)".
std::string place(const std::string& file, long row, std::size_t column, const std::vector<std::string>& names)
{
    std::string s = file + ": row " + std::to_string(row);
    if (column == 0)
        return s;
    s += ", column " + std::to_string(column);
    if (column <= names.size() && !names[column - 1].empty())
        s += " (" + shown_name(names[column - 1]) + ")";
    return s;
}

namespace {

// A column given by name or by number (from 1): the name first, so that a
// header of numbers is taken by its names. -1 with a message when there is
// none, or several of that name.
int find_column(const std::vector<std::string>& names, const std::string& given, const char* option,
                const std::string& file, std::string& message)
{
    int found = -1, matches = 0;
    std::string numbers;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == given) {
            if (matches++ == 0)
                found = static_cast<int>(i);
            numbers += (numbers.empty() ? "" : ", ") + std::to_string(i + 1);
        }
    const std::string opt = std::string(option) + shown_name(given);
    if (matches == 1)
        return found;
    if (matches > 1) {
        message = opt + ": " + file + " has " + std::to_string(matches) + " columns of that name (" + numbers +
                  "): give its number";
        return -1;
    }
    long n = 0;
    if (parse_whole_number(given.c_str(), n)) {
        if (n >= 1 && n <= static_cast<long>(names.size()))
            return static_cast<int>(n - 1);
        message = opt + ": " + file + " has " + std::to_string(names.size()) + " columns";
        return -1;
    }
    message = opt + ": " + file + " has no column named " + quoted_name(given);
    return -1;
}

// The state of one reading.
struct reading {
    const prep_settings* s = nullptr;
    const prep_description* known = nullptr;
    prep_data* d = nullptr;
    std::string* message = nullptr;
    bool header_seen = false;
    std::size_t ncolumns = 0;
    std::size_t capacity = MAX_PREP_ROWS;  // rows kept
    random_stream sample;
    std::unordered_map<std::string, int> class_ids;
    std::vector<double> scratch;
    const row_taker* take = nullptr;  // rows streamed, the label not read
};

// A row that cannot be read: the end of the reading with message, or with
// skip_unreadable a row left out (true).
bool unreadable(reading& g, const std::string& why)
{
    if (!g.s->skip_unreadable) {
        *g.message = why + (g.take != nullptr ? " (--missing=skip leaves out the rows that cannot be read)" : "");
        return false;
    }
    prep_data& d = *g.d;
    if (d.skipped++ < static_cast<long>(MAX_NAMED_COLUMNS))
        d.skipped_notes.push_back(why);
    return true;
}

// --regression's columns: the targets (-l, each once; the last column
// without), the inputs the others but -x's, then the targets after them.
bool take_target_columns(reading& g)
{
    prep_data& d = *g.d;
    std::string& message = *g.message;
    std::vector<char> role(g.ncolumns, 0);  // 1: a target, 2: left out
    if (g.s->targets.empty())
        d.target_columns.push_back(static_cast<int>(g.ncolumns) - 1);
    for (const std::string& t : g.s->targets) {
        const int c = find_column(d.names, t, "-l", d.file, message);
        if (c < 0)
            return false;
        if (role[static_cast<std::size_t>(c)] != 0) {
            message = "-l" + shown_name(t) + ": that target column is given twice";
            return false;
        }
        role[static_cast<std::size_t>(c)] = 1;
        d.target_columns.push_back(c);
    }
    role[static_cast<std::size_t>(d.target_columns[0])] = 1;
    for (const std::string& x : g.s->left_out) {
        const int c = find_column(d.names, x, "-x", d.file, message);
        if (c < 0)
            return false;
        if (role[static_cast<std::size_t>(c)] == 1) {
            message = "-x" + shown_name(x) + ": that is a target column";
            return false;
        }
        role[static_cast<std::size_t>(c)] = 2;
    }
    for (std::size_t i = 0; i < g.ncolumns; ++i)
        if (role[i] == 0)
            d.input_columns.push_back(static_cast<int>(i));
    if (d.input_columns.empty()) {
        message = d.file + ": no input columns besides the target columns";
        return false;
    }
    d.input_columns.insert(d.input_columns.end(), d.target_columns.begin(), d.target_columns.end());
    g.class_ids.emplace("", 0);
    d.class_names.emplace_back();
    return true;
}

bool take_header(reading& g, const csv_row& row, csv_reader& reader)
{
    prep_data& d = *g.d;
    d.names.clear();
    for (std::size_t i = 0; i < csv_cells(row); ++i)
        d.names.emplace_back(trim(csv_cell(row, i)));
    g.ncolumns = d.names.size();
    g.header_seen = true;
    reader.max_cells = g.ncolumns;
    std::string& message = *g.message;
    if (g.known != nullptr) {
        // The columns of prep.txt by name: the k-th input of a name is the
        // k-th column of that name here.
        std::vector<char> used(g.ncolumns, 0);
        auto match = [&](const std::string& name) {
            for (std::size_t i = 0; i < g.ncolumns; ++i)
                if (!used[i] && d.names[i] == name) {
                    used[i] = 1;
                    return static_cast<int>(i);
                }
            return -1;
        };
        for (const prep_input& in : g.known->inputs) {
            const int c = match(in.name);
            if (c < 0) {
                message = d.file + ": no column named " + quoted_name(in.name) + ", an input in " + g.s->prep_file;
                return false;
            }
            d.input_columns.push_back(c);
        }
        d.label_column = g.take != nullptr || !g.known->targets.empty() ? -1 : match(g.known->label_name);
        // New rows of numeric targets: the targets read when every one is
        // there.
        if (g.take == nullptr && !g.known->targets.empty()) {
            for (const prep_target& t : g.known->targets)
                d.target_columns.push_back(match(t.name));
            if (std::find(d.target_columns.begin(), d.target_columns.end(), -1) != d.target_columns.end())
                d.target_columns.clear();
            d.input_columns.insert(d.input_columns.end(), d.target_columns.begin(), d.target_columns.end());
            g.class_ids.emplace("", 0);
            d.class_names.emplace_back();
        }
        for (const prep_class& c : g.known->classes) {
            g.class_ids.emplace(c.name, static_cast<int>(d.class_names.size()));
            d.class_names.push_back(c.name);
        }
    } else if (g.s->regression) {
        if (!take_target_columns(g))
            return false;
    } else {
        d.label_column = g.s->label.empty() ? static_cast<int>(g.ncolumns) - 1
                                            : find_column(d.names, g.s->label, "-l", d.file, message);
        if (d.label_column < 0)
            return false;
        std::vector<char> left_out(g.ncolumns, 0);
        for (const std::string& x : g.s->left_out) {
            const int c = find_column(d.names, x, "-x", d.file, message);
            if (c < 0)
                return false;
            if (c == d.label_column) {
                message = "-x" + shown_name(x) + ": that is the label column";
                return false;
            }
            left_out[static_cast<std::size_t>(c)] = 1;
        }
        for (std::size_t i = 0; i < g.ncolumns; ++i)
            if (static_cast<int>(i) != d.label_column && !left_out[i])
                d.input_columns.push_back(static_cast<int>(i));
        if (d.input_columns.empty()) {
            message = d.file + ": no input columns besides the label column " +
                      shown_name(d.names[static_cast<std::size_t>(d.label_column)]);
            return false;
        }
    }
    if (d.input_columns.size() > static_cast<std::size_t>(MAX_PREP_INPUTS)) {
        message = d.file + ": " + std::to_string(d.input_columns.size()) + " input columns, more than the " +
                  std::to_string(MAX_PREP_INPUTS) + " inputs nettrain takes";
        return false;
    }
    g.scratch.assign(d.input_columns.size(), 0.0);
    return true;
}

// Keeps a row that has all its cells: the first `capacity` rows, and with a
// sample each later row in place of a random kept one (a reservoir sample,
// every row as likely to stay as any other).
void keep_row(reading& g, long number, int unit)
{
    prep_data& d = *g.d;
    const long index = d.rows_read++;
    std::size_t slot = static_cast<std::size_t>(index);
    if (slot >= g.capacity) {
        if (g.s->sample == 0)
            return;  // counted only: too many rows, refused at the end
        const uint64_t j = random_below(g.sample, static_cast<uint64_t>(index) + 1);
        if (j >= g.capacity)
            return;
        slot = static_cast<std::size_t>(j);
        d.sampled = true;
    }
    const std::size_t nin = d.input_columns.size();
    if (slot == d.row_numbers.size()) {
        d.row_numbers.push_back(number);
        d.units.push_back(unit);
        d.values.insert(d.values.end(), g.scratch.begin(), g.scratch.end());
    } else {
        d.row_numbers[slot] = number;
        d.units[slot] = unit;
        std::copy(g.scratch.begin(), g.scratch.end(), d.values.begin() + static_cast<std::ptrdiff_t>(slot * nin));
    }
}

bool take_row(reading& g, const csv_row& row)
{
    prep_data& d = *g.d;
    std::string& message = *g.message;
    const std::size_t cells = csv_cells(row);
    if (cells < g.ncolumns)
        return unreadable(g, place(d.file, row.number, cells + 1, d.names) + ": the row ends after " +
                                 std::to_string(cells) + (cells == 1 ? " cell" : " cells") + "; the header has " +
                                 std::to_string(g.ncolumns));
    std::size_t missing = 0;
    std::string_view missing_cell;
    for (std::size_t i = 0; i < d.input_columns.size(); ++i) {
        const std::size_t c = static_cast<std::size_t>(d.input_columns[i]);
        const std::string_view cell = trim(csv_cell(row, c));
        switch (read_number(cell, *g.s, g.scratch[i])) {
        case CELL_NUMBER:
            break;
        case CELL_MISSING:
            if (missing == 0) {
                missing = c + 1;
                missing_cell = cell;
            }
            break;
        case CELL_NOT_A_NUMBER:
            return unreadable(g, place(d.file, row.number, c + 1, d.names) + ": " + shown_cell(cell) +
                                     " is not a number" + decimal_mark_hint(cell, *g.s));
        case CELL_NOT_FINITE:
            return unreadable(g, place(d.file, row.number, c + 1, d.names) + ": " + shown_cell(cell) +
                                     " is not a finite number");
        }
    }
    int unit = d.target_columns.empty() ? -1 : 0;
    std::string_view label;
    if (d.label_column >= 0) {
        label = trim(csv_cell(row, static_cast<std::size_t>(d.label_column)));
        if (is_missing(label, *g.s) && missing == 0) {
            missing = static_cast<std::size_t>(d.label_column) + 1;
            missing_cell = label;
        }
    }
    if (missing != 0 && g.take != nullptr)
        return unreadable(g, place(d.file, row.number, missing, d.names) + ": " + missing_value_text(missing_cell));
    if (missing != 0) {
        if (g.s->drop_missing) {
            ++d.dropped;
            return true;
        }
        message = place(d.file, row.number, missing, d.names) + ": " + missing_value_text(missing_cell) +
                  " (--missing=drop drops the rows that have one)";
        return false;
    }
    if (d.label_column >= 0) {
        const std::string key(label);
        const auto it = g.class_ids.find(key);
        if (it != g.class_ids.end()) {
            unit = it->second;
        } else if (g.known != nullptr) {
            std::string classes;
            for (std::size_t k = 0; k < d.class_names.size() && k < MAX_NAMED_COLUMNS; ++k)
                classes += (k == 0 ? "" : ", ") + shown_name(d.class_names[k]);
            if (d.class_names.size() > MAX_NAMED_COLUMNS)
                classes += ", ...";
            message = place(d.file, row.number, static_cast<std::size_t>(d.label_column) + 1, d.names) +
                      ": the class " + shown_cell(label) + " is not one of the " +
                      std::to_string(d.class_names.size()) + " in " + g.s->prep_file + " (" + classes + ")";
            return false;
        } else {
            unit = static_cast<int>(d.class_names.size());
            g.class_ids.emplace(key, unit);
            d.class_names.push_back(key);
        }
    }
    if (g.take != nullptr) {
        ++d.rows_read;
        return (*g.take)(row.number, g.scratch.data(), message);
    }
    keep_row(g, row.number, unit);
    return true;
}

// After a sample the kept rows are back in the file's order, and the
// classes numbered as they first appear among them.
void settle_rows(prep_data& d, bool renumber)
{
    const std::size_t n = prep_rows(d), nin = d.input_columns.size();
    if (d.sampled) {
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return d.row_numbers[a] < d.row_numbers[b]; });
        std::vector<long> numbers(n);
        std::vector<int> units(n);
        std::vector<double> values(n * nin);
        for (std::size_t i = 0; i < n; ++i) {
            numbers[i] = d.row_numbers[order[i]];
            units[i] = d.units[order[i]];
            std::copy_n(d.values.begin() + static_cast<std::ptrdiff_t>(order[i] * nin), nin,
                        values.begin() + static_cast<std::ptrdiff_t>(i * nin));
        }
        d.row_numbers.swap(numbers);
        d.units.swap(units);
        d.values.swap(values);
    }
    if (!renumber)
        return;
    std::vector<int> new_unit(d.class_names.size(), -1);
    std::vector<std::string> names;
    for (int& u : d.units) {
        if (new_unit[static_cast<std::size_t>(u)] < 0) {
            new_unit[static_cast<std::size_t>(u)] = static_cast<int>(names.size());
            names.push_back(d.class_names[static_cast<std::size_t>(u)]);
        }
        u = new_unit[static_cast<std::size_t>(u)];
    }
    d.class_names.swap(names);
}

}  // namespace

namespace {

// Reads the whole file through g, rows kept or streamed; false with a
// message when it cannot be read to its end.
bool read_rows(std::FILE* file, const std::string& name, const prep_settings& s, const prep_description* known,
               prep_data& d, reading& g, std::string& message)
{
    d = prep_data{};
    d.file = name;
    message.clear();
    g.s = &s;
    g.known = known;
    g.d = &d;
    g.message = &message;
    if (s.sample > 0)
        g.capacity = static_cast<std::size_t>(s.sample);
    g.sample = seed_stream(s.seed, STREAM_SAMPLE);

    csv_reader reader;
    // Decimal commas come with semicolons between the cells.
    reader.delimiter = s.delimiter != 0 ? s.delimiter : s.decimal_comma ? ';' : 0;
    reader.text_check = true;
    reader.max_cells = MAX_HEADER_CELLS;
    reader.on_row = [&](const csv_row& row) { return g.header_seen ? take_row(g, row) : take_header(g, row, reader); };
    const csv_stop stop = read_csv_stream(reader, file);
    d.delimiter = reader.used_delimiter;
    d.delimiter_found = reader.delimiter_found;
    switch (stop) {
    case CSV_END:
        break;
    case CSV_STOPPED:
        return false;
    case CSV_READ_FAILED:
        message.clear();
        return false;
    case CSV_NOT_TEXT:
        message = name + ": " + csv_stop_text(reader);
        return false;
    case CSV_TOO_MANY_CELLS:
        if (!g.header_seen)
            message = place(name, reader.stop_row, 0, d.names) + ": more than " + std::to_string(MAX_HEADER_CELLS) +
                      " columns";
        else
            message = place(name, reader.stop_row, reader.stop_column, d.names) + ": a cell beyond the " +
                      std::to_string(g.ncolumns) + " columns of the header";
        return false;
    default:
        message = place(name, reader.stop_row, reader.stop_column, d.names) + ": " + csv_stop_text(reader);
        return false;
    }
    if (!g.header_seen) {
        message = name + ": empty; its first row must name the columns";
        return false;
    }
    return true;
}

}  // namespace

bool read_prep_data(std::FILE* file, const std::string& name, const prep_settings& s, const prep_description* known,
                    prep_data& d, std::string& message)
{
    reading g;
    if (!read_rows(file, name, s, known, d, g, message))
        return false;
    if (d.rows_read == 0) {
        message = d.dropped > 0 ? name + ": no rows left once the " + plural(d.dropped, "row", "rows") + " with " +
                                      missing_cell_text(s) + " are dropped"
                                : name + ": no rows of data below the header";
        return false;
    }
    if (s.sample == 0 && d.rows_read > MAX_PREP_ROWS) {
        message = name + ": " + std::to_string(d.rows_read) + " rows, more than the " + std::to_string(MAX_PREP_ROWS) +
                  " patterns nettrain takes (-mN takes a seeded sample of N rows)";
        return false;
    }
    settle_rows(d, known == nullptr);
    return true;
}

bool stream_prep_rows(std::FILE* file, const std::string& name, const prep_settings& s, const prep_description& known,
                      prep_data& d, const row_taker& take, std::string& message)
{
    reading g;
    g.take = &take;
    return read_rows(file, name, s, &known, d, g, message);
}
