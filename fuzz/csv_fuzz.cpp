// netprep's CSV reading on the fuzzer's bytes: libcsv through the reader in
// pieces of any size gives the rows it gives on the whole input; what
// netprep makes of the rows (columns, numbers, classes, split, pattern
// lines) holds its bounds; prep.txt gives back the names it was written
// with, whatever they hold.
//
// Input: three bytes give the piece size, the delimiter (found, or one of
// the three) and the settings (label by number, missing rows dropped, a
// sample, decimal commas and the text check); the rest is the CSV file.
// Every message is printable text, whatever bytes the file holds.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "csv_reader.h"
#include "fuzz_input.h"
#include "netprep.h"
#include "prep_file.h"

namespace {

struct rows_read {
    std::vector<long> numbers;
    std::vector<std::string> cells;  // every cell, a row's last followed by "\x01"
    csv_stop stop = CSV_END;
    long stop_row = 0;
    std::size_t stop_column = 0;
    char delimiter = 0;
    std::size_t stop_byte = 0;
};

rows_read read_in_pieces(const std::string& text, std::size_t piece, char delimiter, bool text_check)
{
    rows_read out;
    csv_reader r;
    r.delimiter = delimiter;
    r.text_check = text_check;
    r.max_cells = 64;
    r.on_row = [&](const csv_row& row) {
        FUZZ_CHECK(csv_cells(row) >= 1 && csv_cells(row) <= 64);
        FUZZ_CHECK(out.numbers.empty() || row.number > out.numbers.back());
        out.numbers.push_back(row.number);
        for (std::size_t i = 0; i < csv_cells(row); ++i)
            out.cells.emplace_back(csv_cell(row, i));
        out.cells.emplace_back("\x01");
        return true;
    };
    FUZZ_CHECK(start_csv(r));
    bool going = true;
    for (std::size_t at = 0; going && at < text.size(); at += piece)
        going = feed_csv(r, text.data() + at, std::min(piece, text.size() - at));
    if (going)
        finish_csv(r);
    free_csv(r);
    out.stop = r.stop;
    out.stop_row = r.stop_row;
    out.stop_column = r.stop_column;
    out.delimiter = r.used_delimiter;
    out.stop_byte = r.stop_byte;
    return out;
}

// UTF-8 without control characters: one line of text on any terminal.
bool printable(const std::string& s)
{
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int n = utf8_sequence(std::string_view(s).substr(i));
        if (n <= 0 || c < 0x20 || c == 0x7f || (c == 0xc2 && static_cast<unsigned char>(s[i + 1]) < 0xa0))
            return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz_bytes in{data, size};
    const std::size_t piece = static_cast<std::size_t>(take_count(in, 64));
    const char delimiters[4] = {0, ',', ';', '\t'};
    const char delimiter = delimiters[take_byte(in) % 4];
    const uint8_t flags = take_byte(in);
    const std::string text(reinterpret_cast<const char*>(in.data), in.size);

    const bool checked = (flags & 8) != 0;
    const rows_read whole = read_in_pieces(text, text.size() + 1, delimiter, checked);
    const rows_read pieces = read_in_pieces(text, piece, delimiter, checked);
    FUZZ_CHECK(pieces.numbers == whole.numbers);
    FUZZ_CHECK(pieces.cells == whole.cells);
    FUZZ_CHECK(pieces.stop == whole.stop);
    FUZZ_CHECK(pieces.stop_row == whole.stop_row);
    FUZZ_CHECK(pieces.stop_column == whole.stop_column);
    FUZZ_CHECK(pieces.delimiter == whole.delimiter);
    FUZZ_CHECK(pieces.stop_byte == whole.stop_byte);
    FUZZ_CHECK(checked || whole.stop != CSV_NOT_TEXT);

    prep_settings s;
    s.delimiter = delimiter;
    s.drop_missing = (flags & 1) != 0;
    if ((flags & 2) != 0)
        s.label = std::to_string(1 + (flags >> 4));
    if ((flags & 4) != 0)
        s.sample = 3;
    if (checked) {
        s.decimal_comma = true;
        s.missing_words = {"?", "-"};
    }
    std::FILE* f = open_text(text);
    prep_data d;
    std::string message;
    const bool ok = read_prep_data(f, "fuzz.csv", s, nullptr, d, message);
    std::fclose(f);
    if (!ok) {
        FUZZ_CHECK(!message.empty());
        FUZZ_CHECK(printable(message));
        return 0;
    }
    const std::size_t rows = prep_rows(d), nin = d.input_columns.size();
    FUZZ_CHECK(rows >= 1 && rows <= static_cast<std::size_t>(MAX_PREP_ROWS));
    FUZZ_CHECK(s.sample == 0 || rows <= static_cast<std::size_t>(s.sample));
    FUZZ_CHECK(nin >= 1 && d.values.size() == rows * nin);
    for (const double x : d.values)
        FUZZ_CHECK(std::isfinite(x));
    for (std::size_t r = 0; r < rows; ++r) {
        FUZZ_CHECK(d.units[r] >= 0 && d.units[r] < static_cast<int>(d.class_names.size()));
        FUZZ_CHECK(r == 0 || d.row_numbers[r] > d.row_numbers[r - 1]);
    }
    if (d.class_names.size() < 2)
        return 0;

    prep_split split;
    if (!split_prep_data(d, 0.3, 7, split, message))
        return 0;
    FUZZ_CHECK(split.held >= 1 && split.training >= 1);
    FUZZ_CHECK(static_cast<std::size_t>(split.held + split.training) == rows);
    std::vector<double> lo, hi;
    input_ranges(d, split, lo, hi);
    const int noutputs = static_cast<int>(d.class_names.size());
    for (const char part : {0, 1}) {
        memory_output out;
        open_output(out);
        long clipped = 0;
        FUZZ_CHECK(write_patterns(out.stream, d, &split.held_out, part, lo, hi, noutputs, clipped));
        const std::string patterns = close_output(out);
        FUZZ_CHECK(part == 1 || clipped == 0);
        std::istringstream lines(patterns);
        int count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            std::istringstream words(line);
            std::vector<double> v;
            for (double x; words >> x;)
                v.push_back(x);
            FUZZ_CHECK(v.size() == nin + static_cast<std::size_t>(noutputs) + 1);
            for (std::size_t i = 0; i < nin; ++i)
                FUZZ_CHECK(v[i] >= 0.0 && v[i] <= 1.0);
        }
        FUZZ_CHECK(count == (part == 0 ? split.training : split.held));
    }

    // prep.txt gives back the header's names and the classes, whatever they hold.
    prep_description desc;
    desc.data = text.substr(0, 40);
    desc.delimiter = ",";
    for (std::size_t i = 0; i < nin; ++i)
        desc.inputs.push_back(
            {d.input_columns[i] + 1, d.names[static_cast<std::size_t>(d.input_columns[i])], lo[i], hi[i]});
    desc.label_column = d.label_column + 1;
    desc.label_name = d.names[static_cast<std::size_t>(d.label_column)];
    for (const std::string& c : d.class_names)
        desc.classes.push_back({c, 0, 0});
    const std::string written = prep_text(desc);
    std::FILE* back = open_text(written);
    prep_description again;
    FUZZ_CHECK(read_prep_file(back, again, message));
    std::fclose(back);
    FUZZ_CHECK(again.data == desc.data);
    FUZZ_CHECK(again.label_name == desc.label_name);
    FUZZ_CHECK(again.inputs.size() == nin);
    for (std::size_t i = 0; i < nin; ++i) {
        FUZZ_CHECK(again.inputs[i].name == desc.inputs[i].name);
        FUZZ_CHECK(again.inputs[i].minimum == lo[i] && again.inputs[i].maximum == hi[i]);
    }
    FUZZ_CHECK(again.classes.size() == desc.classes.size());
    for (std::size_t k = 0; k < desc.classes.size(); ++k)
        FUZZ_CHECK(again.classes[k].name == desc.classes[k].name);

    // The rows streamed one at a time through prep.txt, as netpredict reads
    // them, are the rows read whole, in their order (where the header's
    // names tell the columns apart, and no row was dropped or left out of a
    // sample).
    std::vector<std::string> names = d.names;
    std::sort(names.begin(), names.end());
    if (s.sample != 0 || d.dropped != 0 || std::adjacent_find(names.begin(), names.end()) != names.end())
        return 0;
    std::FILE* g = open_text(text);
    prep_data streamed;
    std::size_t taken = 0;
    const bool streamed_ok = stream_prep_rows(
        g, "fuzz.csv", s, again, streamed,
        [&](long row, const double* values, std::string&) {
            FUZZ_CHECK(taken < rows && row == d.row_numbers[taken]);
            for (std::size_t i = 0; i < nin; ++i)
                FUZZ_CHECK(values[i] == d.values[taken * nin + i]);
            ++taken;
            return true;
        },
        message);
    std::fclose(g);
    FUZZ_CHECK(streamed_ok);
    FUZZ_CHECK(taken == rows);
    FUZZ_CHECK(streamed.row_numbers.empty());
    return 0;
}
