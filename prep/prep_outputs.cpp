#include "prep_outputs.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <system_error>
#include <thread>

#include <omp.h>
#include <unistd.h>

#include "file_set.h"
#include "prep_split.h"
#include "program_name.h"
#include "signals.h"
#include "text_write.h"
#include "thread_start.h"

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

// The lines are made side by side, blocks of rows taken in turn by a team
// of threads, and written in their order: formatting the values is most of
// the work of a large file. The team is the program's own threads, so that
// memory that runs out in one of them is the program's clear stop.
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
    const int wanted =
        rows.size() >= 4 * PATTERN_BLOCK ? static_cast<int>(std::min<long>(omp_get_max_threads(), nblocks)) : 1;
    const int nthreads = startable_threads(wanted);
    std::vector<long> counted(static_cast<std::size_t>(nthreads), 0);
    std::atomic<long> next{0};
    const auto format_blocks = [&](int t) {
        for (long b = next++; b < nblocks; b = next++) {
            std::string& out = blocks[static_cast<std::size_t>(b)];
            const std::size_t from = static_cast<std::size_t>(b) * PATTERN_BLOCK;
            const std::size_t to = std::min(from + PATTERN_BLOCK, rows.size());
            for (std::size_t i = from; i < to; ++i)
                append_pattern(out, d, rows[i], minimum, maximum, noutputs, counted[static_cast<std::size_t>(t)]);
        }
    };
    std::vector<std::thread> team;
    team.reserve(static_cast<std::size_t>(nthreads));
    // The team takes no signals: they go to the main thread.
    const sigset_t mask = block_program_signals();
    try {
        for (int t = 1; t < nthreads; ++t)
            team.emplace_back(format_blocks, t);
    } catch (const std::system_error& e) {
        // Those that started and this thread take every block.
        std::fprintf(stderr, "%s: only %zu of %d threads could start (%s); going on with %zu\n", program_name().c_str(),
                     team.size() + 1, nthreads, e.code().message().c_str(), team.size() + 1);
    }
    restore_signal_mask(mask);
    format_blocks(0);
    for (std::thread& t : team)
        t.join();
    for (long c : counted)
        clipped += c;
    for (const std::string& out : blocks)
        std::fwrite(out.data(), 1, out.size(), file);
    return std::ferror(file) == 0;
}

namespace {

// Discards the temporaries.
void abandon_outputs(output_set& o)
{
    for (output_file& f : o.files)
        discard_output_file(f);
    o = output_set{};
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
    return true;
}

}  // namespace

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

void write_set_or_stop(const std::string& dir, const std::vector<set_output>& outputs)
{
    std::vector<std::string> names;
    for (const set_output& o : outputs)
        names.push_back(o.name);
    file_set s;
    std::string message, failed;
    bool ok = begin_file_set(s, dir, names, message, failed);
    for (std::size_t i = 0; ok && i < outputs.size(); ++i)
        if (!outputs[i].write(s.files[i].stream)) {
            failed = s.names[i];
            abandon_file_set(s);
            ok = false;
        }
    if (ok)
        ok = finish_file_set(s, message, failed);
    if (!ok) {
        if (!message.empty())
            stop_with(message);
        stop_on_file("write", failed);
    }
}
