#include "netprep.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

#include "csv_reader.h"
#include "network.h"
#include "option_scan.h"
#include "option_value.h"
#include "output_file.h"
#include "program_info.h"
#include "program_name.h"
#include "random_numbers.h"
#include "run_defaults.h"
#include "shell_word.h"
#include "start_weights.h"
#include "text_write.h"
#include "weight_file.h"

namespace {

// A header wider than this is refused while it is read (the inputs are
// checked against MAX_PREP_INPUTS once it is whole).
constexpr std::size_t MAX_HEADER_CELLS = 65536;
// The constant columns named in a notice, at most.
constexpr std::size_t MAX_NAMED_COLUMNS = 10;

const char* const OUTPUT_NAMES[] = {"train.pat", "test.pat", "start.wts", "train.run", "prep.txt"};

const option_help OPTIONS[] = {
    {"-tF", "hold out the fraction F of the rows for testing (default 0.2)"},
    {"-sSEED", "seed of the split, the sample and the start weights (default 1)"},
    {"-lCOLUMN", "the label column, by name or number from 1 (default the last)"},
    {"-xCOLUMN", "leave a column out (may be given again)"},
    {"-hN", "hidden units (default sqrt(inputs x classes), at least 16)"},
    {"-mN", "take a seeded sample of N rows (1 to 16383)"},
    {"-dD", "cells separated by D: , ; or tab (default: found in the first row)"},
    {"--missing=drop", "drop the rows with an empty or NA cell"},
    {"-pFILE", "prepare new rows as FILE (a prep.txt) says"},
};

void usage(std::FILE* out, bool help)
{
    const char* p = program_name().c_str();
    std::fprintf(out, "Usage:  %s [options] data.csv dir\n", p);
    std::fprintf(out, "        %s -pdir/prep.txt [-mN -sSEED -dD --missing=drop] new.csv new.pat\n", p);
    print_option_list(out, OPTIONS, help, true);
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool is_missing(std::string_view cell)
{
    return cell.empty() || cell == "NA";
}

enum cell_kind { CELL_NUMBER, CELL_MISSING, CELL_NOT_A_NUMBER, CELL_NOT_FINITE };

// A cell of an input column: a decimal number, or what it is instead.
cell_kind read_number(std::string_view cell, double& x)
{
    if (is_missing(cell))
        return CELL_MISSING;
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

// A cell's text in a message: quoted, control characters escaped, long
// ones cut.
std::string shown_cell(std::string_view cell)
{
    constexpr std::size_t SHOWN = 60;
    std::string s(cell.substr(0, SHOWN));
    std::string q = quoted_text(s);
    if (cell.size() > SHOWN)
        q.insert(q.size() - 1, "...");
    return q;
}

// "data.csv: row 5, column 3 (petal_length)".
std::string place(const std::string& file, long row, std::size_t column, const std::vector<std::string>& names)
{
    std::string s = file + ": row " + std::to_string(row);
    if (column == 0)
        return s;
    s += ", column " + std::to_string(column);
    if (column <= names.size() && !names[column - 1].empty())
        s += " (" + printable_text(names[column - 1]) + ")";
    return s;
}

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
    const std::string opt = std::string(option) + printable_text(given);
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
    message = opt + ": " + file + " has no column named " + quoted_text(given);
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
};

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
                message = d.file + ": no column named " + quoted_text(in.name) + ", an input in " + g.s->prep_file;
                return false;
            }
            d.input_columns.push_back(c);
        }
        d.label_column = match(g.known->label_name);
        for (const prep_class& c : g.known->classes) {
            g.class_ids.emplace(c.name, static_cast<int>(d.class_names.size()));
            d.class_names.push_back(c.name);
        }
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
                message = "-x" + printable_text(x) + ": that is the label column";
                return false;
            }
            left_out[static_cast<std::size_t>(c)] = 1;
        }
        for (std::size_t i = 0; i < g.ncolumns; ++i)
            if (static_cast<int>(i) != d.label_column && !left_out[i])
                d.input_columns.push_back(static_cast<int>(i));
        if (d.input_columns.empty()) {
            message = d.file + ": no input columns besides the label column " +
                      printable_text(d.names[static_cast<std::size_t>(d.label_column)]);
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
    if (cells < g.ncolumns) {
        message = place(d.file, row.number, cells + 1, d.names) + ": the row ends after " + std::to_string(cells) +
                  (cells == 1 ? " cell" : " cells") + "; the header has " + std::to_string(g.ncolumns);
        return false;
    }
    std::size_t missing = 0;
    std::string_view missing_cell;
    for (std::size_t i = 0; i < d.input_columns.size(); ++i) {
        const std::size_t c = static_cast<std::size_t>(d.input_columns[i]);
        const std::string_view cell = trim(csv_cell(row, c));
        switch (read_number(cell, g.scratch[i])) {
        case CELL_NUMBER:
            break;
        case CELL_MISSING:
            if (missing == 0) {
                missing = c + 1;
                missing_cell = cell;
            }
            break;
        case CELL_NOT_A_NUMBER:
            message = place(d.file, row.number, c + 1, d.names) + ": " + shown_cell(cell) + " is not a number";
            return false;
        case CELL_NOT_FINITE:
            message = place(d.file, row.number, c + 1, d.names) + ": " + shown_cell(cell) + " is not a finite number";
            return false;
        }
    }
    int unit = -1;
    std::string_view label;
    if (d.label_column >= 0) {
        label = trim(csv_cell(row, static_cast<std::size_t>(d.label_column)));
        if (is_missing(label) && missing == 0) {
            missing = static_cast<std::size_t>(d.label_column) + 1;
            missing_cell = label;
        }
    }
    if (missing != 0) {
        if (g.s->drop_missing) {
            ++d.dropped;
            return true;
        }
        message = place(d.file, row.number, missing, d.names) + ": " +
                  (missing_cell.empty() ? "an empty cell" : "NA, a missing value") +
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
                classes += (k == 0 ? "" : ", ") + printable_text(d.class_names[k]);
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

bool read_prep_data(std::FILE* file, const std::string& name, const prep_settings& s, const prep_description* known,
                    prep_data& d, std::string& message)
{
    d = prep_data{};
    d.file = name;
    message.clear();
    reading g;
    g.s = &s;
    g.known = known;
    g.d = &d;
    g.message = &message;
    if (s.sample > 0)
        g.capacity = static_cast<std::size_t>(s.sample);
    g.sample = seed_stream(s.seed, STREAM_SAMPLE);

    csv_reader reader;
    reader.delimiter = s.delimiter;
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
    if (d.rows_read == 0) {
        message = d.dropped > 0 ? name + ": no rows left once the " + plural(d.dropped, "row", "rows") +
                                      " with an empty or NA cell are dropped"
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

bool split_prep_data(const prep_data& d, double fraction, uint64_t seed, prep_split& split, std::string& message)
{
    const std::size_t n = prep_rows(d), nclasses = d.class_names.size();
    split = prep_split{};
    split.held_out.assign(n, 0);
    std::vector<std::vector<std::size_t>> members(nclasses);
    for (std::size_t i = 0; i < n; ++i)
        members[static_cast<std::size_t>(d.units[i])].push_back(i);

    // Each class's share, rounded down, then one more row for the classes
    // with the largest remainders until the total is reached; a class keeps
    // at least one row for training.
    const long total = static_cast<long>(std::floor(fraction * static_cast<double>(n) + 0.5));
    std::vector<long> take(nclasses);
    std::vector<double> remainder(nclasses);
    long taken = 0;
    for (std::size_t c = 0; c < nclasses; ++c) {
        const double share = fraction * static_cast<double>(members[c].size());
        take[c] = std::min(static_cast<long>(std::floor(share)), static_cast<long>(members[c].size()) - 1);
        remainder[c] = share - std::floor(share);
        taken += take[c];
    }
    std::vector<std::size_t> order(nclasses);
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return remainder[a] > remainder[b]; });
    for (std::size_t i = 0; i < nclasses && taken < total; ++i) {
        const std::size_t c = order[i];
        if (take[c] + 1 < static_cast<long>(members[c].size())) {
            ++take[c];
            ++taken;
        }
    }
    if (taken == 0) {
        message = d.file + ": -t" + g_text(fraction) + " of " + plural(static_cast<long>(n), "row", "rows") +
                  " holds out no row (each class keeps one for training)";
        return false;
    }
    random_stream r = seed_stream(seed, STREAM_SPLIT);
    split.training_per_class.assign(nclasses, 0);
    split.held_out_per_class.assign(nclasses, 0);
    for (std::size_t c = 0; c < nclasses; ++c) {
        std::vector<std::size_t>& m = members[c];
        for (std::size_t i = m.size(); i > 1; --i)
            std::swap(m[i - 1], m[static_cast<std::size_t>(random_below(r, i))]);
        for (long i = 0; i < take[c]; ++i)
            split.held_out[m[static_cast<std::size_t>(i)]] = 1;
        split.held_out_per_class[c] = static_cast<int>(take[c]);
        split.training_per_class[c] = static_cast<int>(m.size()) - static_cast<int>(take[c]);
    }
    split.held = static_cast<int>(taken);
    split.training = static_cast<int>(n) - split.held;
    return true;
}

void input_ranges(const prep_data& d, const prep_split& split, std::vector<double>& minimum,
                  std::vector<double>& maximum)
{
    const std::size_t nin = d.input_columns.size();
    minimum.assign(nin, INFINITY);
    maximum.assign(nin, -INFINITY);
    for (std::size_t r = 0; r < prep_rows(d); ++r) {
        if (split.held_out[r] != 0)
            continue;
        const double* x = d.values.data() + r * nin;
        for (std::size_t i = 0; i < nin; ++i) {
            minimum[i] = std::min(minimum[i], x[i]);
            maximum[i] = std::max(maximum[i], x[i]);
        }
    }
}

double scale_value(double x, double minimum, double maximum, bool& clipped)
{
    if (!(maximum > minimum))
        return 0.5;
    double v = (x - minimum) / (maximum - minimum);
    if (!std::isfinite(maximum - minimum) || !std::isfinite(x - minimum))
        v = (x / 2 - minimum / 2) / (maximum / 2 - minimum / 2);  // halves are exact; the differences fit
    if (v < 0.0) {
        clipped = true;
        return 0.0;
    }
    if (v > 1.0) {
        clipped = true;
        return 1.0;
    }
    return v;
}

namespace {

// One pattern line; adds 1 to clipped for every value held to 0..1.
void append_pattern(std::string& out, const prep_data& d, std::size_t r, const std::vector<double>& minimum,
                    const std::vector<double>& maximum, int noutputs, long& clipped)
{
    const std::size_t nin = d.input_columns.size();
    const double* x = d.values.data() + r * nin;
    for (std::size_t i = 0; i < nin; ++i) {
        bool out_of_range = false;
        append_g(out, scale_value(x[i], minimum[i], maximum[i], out_of_range));
        clipped += out_of_range ? 1 : 0;
        out.push_back(' ');
    }
    for (int k = 0; k < noutputs; ++k) {
        out.push_back(k == d.units[r] ? '1' : '0');
        out.push_back(' ');
    }
    char tag[24];
    const std::to_chars_result t = std::to_chars(tag, tag + sizeof tag, d.row_numbers[r]);
    out.append(tag, t.ptr);
    out.push_back('\n');
}

// The lines are made side by side, a block of rows per thread, and written
// in their order: formatting the values is most of the work of a large
// file.
constexpr std::size_t PATTERN_BLOCK = 64;

}  // namespace

bool write_patterns(std::FILE* file, const prep_data& d, const std::vector<char>* held_out, char want,
                    const std::vector<double>& minimum, const std::vector<double>& maximum, int noutputs, long& clipped)
{
    std::vector<std::size_t> rows;
    for (std::size_t r = 0; r < prep_rows(d); ++r)
        if (held_out == nullptr || (*held_out)[r] == want)
            rows.push_back(r);
    const long nblocks = static_cast<long>((rows.size() + PATTERN_BLOCK - 1) / PATTERN_BLOCK);
    std::vector<std::string> blocks(static_cast<std::size_t>(nblocks));
    long counted = 0;
#pragma omp parallel for schedule(dynamic) reduction(+ : counted) if (rows.size() >= 4 * PATTERN_BLOCK)
    for (long b = 0; b < nblocks; ++b) {
        std::string& out = blocks[static_cast<std::size_t>(b)];
        const std::size_t from = static_cast<std::size_t>(b) * PATTERN_BLOCK;
        const std::size_t to = std::min(from + PATTERN_BLOCK, rows.size());
        for (std::size_t i = from; i < to; ++i)
            append_pattern(out, d, rows[i], minimum, maximum, noutputs, counted);
    }
    clipped += counted;
    for (const std::string& out : blocks)
        std::fwrite(out.data(), 1, out.size(), file);
    return std::ferror(file) == 0;
}

namespace {

// Files written all or none: each to a temporary, and only when all are
// complete and synced are they put in place. Directories made for them
// are removed again when anything fails.
struct output_set {
    std::vector<output_file> files;
    std::vector<std::string> made_directories;  // innermost last
};

void abandon_outputs(output_set& o)
{
    for (output_file& f : o.files)
        discard_output_file(f);
    for (auto it = o.made_directories.rbegin(); it != o.made_directories.rend(); ++it)
        rmdir(it->c_str());
    o = output_set{};
}

// Makes dir and the directories above it that are missing. False with a
// message when one cannot be made, or dir is something else.
bool make_directories(const std::string& dir, output_set& o, std::string& message)
{
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        message = dir + " is not a directory";
        return false;
    }
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/')
            continue;
        const std::string part = dir.substr(0, i);
        if (stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                message = part + " is not a directory";
                return false;
            }
            continue;
        }
        if (mkdir(part.c_str(), 0777) != 0) {
            message = "can't make the directory " + part + ": " + std::strerror(errno);
            return false;
        }
        o.made_directories.push_back(part);
    }
    return true;
}

// Opens the temporaries of every name. False (nothing left behind) with
// the name that failed.
bool open_outputs(output_set& o, const std::vector<std::string>& names, std::string& failed)
{
    o.files.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        if (begin_output_file(o.files[i], names[i]) == nullptr) {
            failed = names[i];
            return false;
        }
    return true;
}

// Every file flushed and synced, then each put in place. False with the
// name that failed; those not yet in place are removed.
bool finish_outputs(output_set& o, std::string& failed)
{
    for (output_file& f : o.files) {
        const bool ok = std::fflush(f.stream) == 0 && std::ferror(f.stream) == 0 &&
                        (f.temporary.empty() || fsync(fileno(f.stream)) == 0);
        if (!ok) {
            failed = f.name;
            return false;
        }
    }
    for (output_file& f : o.files)
        if (!finish_output_file(f)) {
            failed = f.name;
            return false;
        }
    o.made_directories.clear();
    return true;
}

const char* delimiter_name(char c)
{
    return c == '\t' ? "tab" : c == ';' ? ";" : ",";
}

// The notices of a reading: rows dropped, a sample.
void tell_reading(const prep_data& d, const prep_settings& s)
{
    const char* p = program_name().c_str();
    if (d.dropped > 0)
        std::fprintf(stderr, "%s: %s: %s with an empty or NA cell dropped\n", p, d.file.c_str(),
                     plural(d.dropped, "row", "rows").c_str());
    if (d.sampled)
        std::fprintf(stderr, "%s: %s: a sample of %zu of the %ld rows taken (-m%d, seed %ju)\n", p, d.file.c_str(),
                     prep_rows(d), d.rows_read, s.sample, static_cast<uintmax_t>(s.seed));
}

void tell_clipped(const std::string& what, long clipped)
{
    if (clipped > 0)
        std::fprintf(stderr, "%s: %s: %s outside the training rows' range, held to 0..1\n", program_name().c_str(),
                     what.c_str(), plural(clipped, "value", "values").c_str());
}

std::FILE* open_input(const std::string& name)
{
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr)
        stop_on_file("open", name);
    return f;
}

void read_or_stop(std::FILE* f, const std::string& name, const prep_settings& s, const prep_description* known,
                  prep_data& d)
{
    std::string message;
    const bool ok = read_prep_data(f, name, s, known, d, message);
    const bool read_failed = std::ferror(f) != 0;
    std::fclose(f);
    // Said also before a failure, which it may explain (a decimal comma).
    if (d.delimiter_found && d.delimiter != ',')
        std::fprintf(stderr, "%s: %s: cells separated by %s (found in the first row)\n", program_name().c_str(),
                     name.c_str(), d.delimiter == ';' ? "semicolons" : "tabs");
    if (!ok) {
        if (read_failed || message.empty())
            stop_on_file("read", name);
        stop_with(message);
    }
}

void refuse_over_input(const std::vector<std::string>& outputs, const std::string& input, const char* what)
{
    for (const std::string& o : outputs)
        if (same_regular_file(o, input))
            stop_with("the output " + o + " is the same file as the " + what + " " + input);
}

void write_or_stop(output_set& o, const std::vector<std::string>& names,
                   const std::function<bool(std::size_t, std::FILE*)>& write_one)
{
    std::string failed;
    bool ok = open_outputs(o, names, failed);
    for (std::size_t i = 0; ok && i < names.size(); ++i)
        if (!write_one(i, o.files[i].stream)) {
            failed = names[i];
            ok = false;
        }
    if (ok)
        ok = finish_outputs(o, failed);
    if (!ok) {
        abandon_outputs(o);
        stop_on_file("write", failed);
    }
}

// netprep -p: new rows prepared as prep.txt says.
int prepare_new_rows(const prep_settings& s, const std::string& data_name, const std::string& pattern_name)
{
    const prep_description known = read_prep_file_or_stop(s.prep_file, "");
    refuse_over_input({pattern_name}, data_name, "data");
    refuse_over_input({pattern_name}, s.prep_file, "description");

    prep_data d;
    read_or_stop(open_input(data_name), data_name, s, &known, d);
    tell_reading(d, s);
    if (d.label_column < 0)
        std::fprintf(stderr, "%s: %s: no label column %s: every target is 0\n", program_name().c_str(),
                     data_name.c_str(), quoted_text(known.label_name).c_str());
    std::vector<double> minimum, maximum;
    for (const prep_input& in : known.inputs) {
        minimum.push_back(in.minimum);
        maximum.push_back(in.maximum);
    }
    long clipped = 0;
    const int noutputs = static_cast<int>(known.classes.size());
    output_set o;
    write_or_stop(o, {pattern_name}, [&](std::size_t, std::FILE* out) {
        return write_patterns(out, d, nullptr, 0, minimum, maximum, noutputs, clipped);
    });
    tell_clipped(data_name, clipped);
    std::printf("%s: %s of %zu inputs and %d targets, prepared as %s says\n", pattern_name.c_str(),
                plural(static_cast<long>(prep_rows(d)), "pattern", "patterns").c_str(), known.inputs.size(), noutputs,
                s.prep_file.c_str());
    return 0;
}

// What prep.txt says of a preparation, the training settings among them:
// -h's hidden units, and the rules of the data's shape for the rest.
prep_description describe_preparation(const prep_settings& s, const std::string& data_name, const prep_data& d,
                                      const prep_split& split, const std::vector<double>& minimum,
                                      const std::vector<double>& maximum)
{
    prep_description desc;
    desc.data = data_name;
    desc.delimiter = delimiter_name(d.delimiter);
    desc.rows = static_cast<int>(prep_rows(d));
    desc.training = split.training;
    desc.held_out = split.held;
    desc.held_out_fraction = s.held_out_fraction;
    desc.seed = s.seed;
    for (std::size_t i = 0; i < d.input_columns.size(); ++i) {
        const std::size_t c = static_cast<std::size_t>(d.input_columns[i]);
        desc.inputs.push_back({static_cast<int>(c) + 1, d.names[c], minimum[i], maximum[i]});
    }
    desc.label_column = d.label_column + 1;
    desc.label_name = d.names[static_cast<std::size_t>(d.label_column)];
    for (std::size_t k = 0; k < d.class_names.size(); ++k)
        desc.classes.push_back({d.class_names[k], split.training_per_class[k], split.held_out_per_class[k]});
    const int ninputs = static_cast<int>(desc.inputs.size()), noutputs = static_cast<int>(desc.classes.size());
    desc.nhidden = s.nhidden > 0 ? s.nhidden : default_hidden_units(ninputs, noutputs);
    desc.eta = default_eta(split.training, ninputs);
    desc.alpha = DEFAULT_ALPHA;
    desc.niterations = default_iterations(split.training, ninputs, desc.nhidden, noutputs);
    desc.error_goal = default_error_goal(noutputs);
    return desc;
}

// The network's three counts, inputs, hidden units and outputs, joined by
// between.
std::string network_shape(const prep_description& desc, const char* between)
{
    return std::to_string(desc.inputs.size()) + between + std::to_string(desc.nhidden) + between +
           std::to_string(desc.classes.size());
}

// train.run: training on train.pat, then a test on test.pat.
std::string run_file_text(const prep_description& desc)
{
    const std::string shape = network_shape(desc, " ");
    std::string text = "2\n";
    text += "res1.out err1.out train.pat start.wts train1.wts " + std::to_string(desc.training) + " " +
            std::to_string(desc.niterations) + " " + shape + " " + g_text(desc.eta) + " " + g_text(desc.alpha) + "\n";
    text +=
        "res2.out err2.out test.pat train1.wts train2.wts " + std::to_string(desc.held_out) + " 1 " + shape + " 0 0\n";
    return text;
}

// The notice of the inputs that are the same in every training row.
void tell_constant_columns(const prep_data& d, const prep_description& desc, const std::vector<double>& minimum,
                           const std::vector<double>& maximum)
{
    std::vector<std::size_t> constant;
    for (std::size_t i = 0; i < d.input_columns.size(); ++i)
        if (!(maximum[i] > minimum[i]))
            constant.push_back(i);
    if (constant.empty())
        return;
    std::string columns;
    for (std::size_t j = 0; j < constant.size() && j < MAX_NAMED_COLUMNS; ++j) {
        const prep_input& in = desc.inputs[constant[j]];
        columns += (j == 0 ? "" : ", ") + std::to_string(in.column);
        if (!in.name.empty())
            columns += " (" + printable_text(in.name) + ")";
    }
    if (constant.size() > MAX_NAMED_COLUMNS)
        columns += " and " + std::to_string(constant.size() - MAX_NAMED_COLUMNS) + " more";
    std::fprintf(stderr, "%s: %s: %s the same in every training row, so 0.5 in every pattern: column%s %s\n",
                 program_name().c_str(), d.file.c_str(), constant.size() == 1 ? "one column is" : "columns are",
                 constant.size() == 1 ? "" : "s", columns.c_str());
}

// What was written, and the commands that train and score it.
void tell_prepared(const prep_settings& s, const std::string& dir, const std::vector<std::string>& names,
                   const prep_data& d, const prep_description& desc)
{
    const std::string label = printable_text(d.names[static_cast<std::size_t>(d.label_column)]);
    const int noutputs = static_cast<int>(d.class_names.size());
    std::printf("%s: %s, %zu input columns, label %s with %d classes\n", d.file.c_str(),
                plural(static_cast<long>(prep_rows(d)), "row", "rows").c_str(), d.input_columns.size(), label.c_str(),
                noutputs);
    std::printf("%s: %d training patterns; %s: %d held out (seed %ju)\n", names[0].c_str(), desc.training,
                names[1].c_str(), desc.held_out, static_cast<uintmax_t>(s.seed));
    std::printf("%s: a %s network (netinit -s%ju %s)\n", names[2].c_str(), network_shape(desc, "-").c_str(),
                static_cast<uintmax_t>(s.seed), network_shape(desc, " ").c_str());
    std::printf("%s: at most %d iterations, eta %s, alpha %s, then a test on test.pat\n", names[3].c_str(),
                desc.niterations, g_text(desc.eta).c_str(), g_text(desc.alpha).c_str());
    std::printf("Next:\n    cd %s\n    nettrain -d%s train.run\n    netscore -cprep.txt res2.out test.pat %zu %d\n",
                shell_word(dir).c_str(), g_text(desc.error_goal).c_str(), desc.inputs.size(), noutputs);
}

int prepare_data(const prep_settings& s, const std::string& data_name, const std::string& dir)
{
    std::vector<std::string> names;
    for (const char* n : OUTPUT_NAMES)
        names.push_back(in_dir(dir, n));
    refuse_over_input(names, data_name, "data");

    prep_data d;
    read_or_stop(open_input(data_name), data_name, s, nullptr, d);
    tell_reading(d, s);
    const int noutputs = static_cast<int>(d.class_names.size());
    if (noutputs < 2)
        stop_with(d.file + ": the label column " + printable_text(d.names[static_cast<std::size_t>(d.label_column)]) +
                  " holds a single class, " + shown_cell(d.class_names.empty() ? std::string() : d.class_names[0]) +
                  ": there is nothing to tell apart");

    std::string message;
    prep_split split;
    if (!split_prep_data(d, s.held_out_fraction, s.seed, split, message))
        stop_with(message);
    std::vector<double> minimum, maximum;
    input_ranges(d, split, minimum, maximum);
    const prep_description desc = describe_preparation(s, data_name, d, split, minimum, maximum);
    const std::string run_text = run_file_text(desc);

    network n;
    n.ninputs = static_cast<int16_t>(desc.inputs.size());
    n.nhidden = static_cast<int16_t>(desc.nhidden);
    n.noutputs = static_cast<int16_t>(noutputs);
    make_start_weights(n, s.seed, 0.0f);

    long clipped_training = 0, clipped = 0;
    output_set o;
    if (!make_directories(dir, o, message)) {
        abandon_outputs(o);
        stop_with(message);
    }
    write_or_stop(o, names, [&](std::size_t i, std::FILE* out) {
        switch (i) {
        case 0:
            return write_patterns(out, d, &split.held_out, 0, minimum, maximum, noutputs, clipped_training);
        case 1:
            return write_patterns(out, d, &split.held_out, 1, minimum, maximum, noutputs, clipped);
        case 2:
            return write_weight_file(out, n);
        case 3:
            return std::fputs(run_text.c_str(), out) >= 0;
        default:
            return std::fputs(prep_text(desc).c_str(), out) >= 0;
        }
    });
    free_start_weights(n);

    tell_constant_columns(d, desc, minimum, maximum);
    tell_clipped(names[1], clipped);
    tell_prepared(s, dir, names, d, desc);
    if (std::fflush(stdout) != 0)
        return 1;
    return 0;
}

// An option's value that cannot be used: a message and status 1.
void check_value(bool ok, const std::string& shown, const char* what)
{
    if (!ok)
        stop_with(shown + ": " + what);
}

const option_spec SCANNED_OPTIONS[] = {
    {'t', nullptr, true}, {'s', nullptr, true}, {'l', nullptr, true},  {'x', nullptr, true},
    {'h', nullptr, true}, {'m', nullptr, true}, {'d', nullptr, true},  {'p', nullptr, true},
    {0, "missing", true}, {0, "help", false},   {0, "version", false},
};

// Reads one option and its value (v; empty when none followed) into s;
// shown is the option as messages give it. A value that cannot be used
// ends the program.
void read_option(const option_spec& o, const char* v, const std::string& shown, prep_settings& s, bool& split_options)
{
    long n = 0;
    double x = 0.0;
    if (o.letter == 0) {
        // --missing
        check_value(std::strcmp(v, "drop") == 0, shown,
                    "what to do with rows that have an empty or NA cell must be drop");
        s.drop_missing = true;
        return;
    }
    switch (o.letter) {
    case 't':
        check_value(parse_real_number(v, x) && x > 0.0 && x < 1.0, shown,
                    "the held-out fraction must be a number above 0 and below 1");
        s.held_out_fraction = x;
        split_options = true;
        return;
    case 's':
        check_value(parse_seed(v, s.seed), shown, "the seed must be a whole number from 0 to 18446744073709551615");
        return;
    case 'l':
        check_value(*v != '\0', shown, "the label column must follow the letter, as a name or a number");
        s.label = v;
        split_options = true;
        return;
    case 'x':
        check_value(*v != '\0', shown, "the column to leave out must follow the letter, as a name or a number");
        s.left_out.emplace_back(v);
        split_options = true;
        return;
    case 'h':
        check_value(parse_whole_number(v, n) && n >= 1 && n <= MAX_PREP_INPUTS, shown,
                    "the hidden units must be a whole number from 1 to 16382");
        s.nhidden = static_cast<int>(n);
        split_options = true;
        return;
    case 'm':
        check_value(parse_whole_number(v, n) && n >= 1 && n <= MAX_PREP_ROWS, shown,
                    "the sample must be a whole number of rows from 1 to 16383");
        s.sample = static_cast<int>(n);
        return;
    case 'd': {
        const std::string d = v;
        s.delimiter = d == "," ? ',' : d == ";" ? ';' : d == "tab" || d == "\t" || d == "\\t" ? '\t' : 0;
        check_value(s.delimiter != 0, shown, "the delimiter must be , ; or tab");
        return;
    }
    default:  // 'p'
        check_value(*v != '\0', shown, "the prep.txt to use must follow the letter");
        s.prep_file = v;
        return;
    }
}

}  // namespace

int netprep_main(int argc, char** argv)
{
    set_program_name(argc > 0 ? argv[0] : nullptr, "netprep");
    prep_settings s;
    std::vector<std::string> names;
    bool split_options = false;
    option_scanner scan = start_option_scan(argc, argv, SCANNED_OPTIONS);
    for (scan_step step = next_option(scan); step != SCAN_END; step = next_option(scan)) {
        if (step == SCAN_OPERAND) {
            names.emplace_back(scan.operand);
        } else if (step == SCAN_OPTION && scan.value == nullptr) {
            answer_info(info_option_of(scan.shown.c_str()), "netprep", usage);
            return 0;
        } else if (step == SCAN_OPTION || step == SCAN_MISSING_VALUE) {
            read_option(*scan.option, scan.value != nullptr ? scan.value : "", scan.shown, s, split_options);
        } else {
            return refuse_option(scan, step, usage);
        }
    }
    if (names.size() != 2) {
        usage(stderr, false);
        return 1;
    }
    if (!s.prep_file.empty()) {
        if (split_options)
            stop_with("-t, -l, -x and -h have no meaning with -p: prep.txt says what was chosen");
        return prepare_new_rows(s, names[0], names[1]);
    }
    return prepare_data(s, names[0], names[1]);
}
