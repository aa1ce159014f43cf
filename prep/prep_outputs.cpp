#include "prep_outputs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "prep_split.h"
#include "program_name.h"
#include "text_write.h"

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

void abandon_outputs(output_set& o)
{
    for (output_file& f : o.files)
        discard_output_file(f);
    for (auto it = o.made_directories.rbegin(); it != o.made_directories.rend(); ++it)
        rmdir(it->c_str());
    o = output_set{};
}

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

namespace {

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
