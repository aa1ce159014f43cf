/*
 * Reads and writes the tab-separated job log. read_job_log fetches the file and hands its text to
 * parse_job_log, which keeps one entry per job number; job_log_line writes an entry in the form
 * that the parser takes back. job_log_for_resume works on the raw text instead, so that lines the
 * parser would pass over are kept.
 */
#include "job_log.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>

#include "whole_file.h"

namespace {

constexpr std::size_t LOG_FIELDS = 9;

// Accepts s only when strtol uses all of it and it fits a long. The empty string needs its own
// test, since strtol would end at its '\0' and give 0.
bool whole_number(const std::string& s, long& v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s.c_str(), &end, 10);
    return *end == '\0' && errno == 0;
}

std::string trimmed(const std::string& s)
{
    const std::size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

std::map<int, job_log_entry> parse_job_log(const std::string& text)
{
    std::map<int, job_log_entry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;  // a line still being written
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> fields;
        std::size_t from = 0;
        // The command, last, may hold tabs of its own.
        while (fields.size() + 1 < LOG_FIELDS) {
            const std::size_t tab = line.find('\t', from);
            if (tab == std::string::npos)
                break;
            fields.push_back(line.substr(from, tab - from));
            from = tab + 1;
        }
        // Fewer than eight tabs: the line is cut short or is something else.
        if (fields.size() + 1 != LOG_FIELDS)
            continue;
        fields.push_back(line.substr(from));
        long seq = 0, exit_value = 0, signal = 0;
        // The upper limit keeps the number within an int for the map's key.
        if (!whole_number(fields[0], seq) || seq < 1 || seq > 1000000000 ||
            !whole_number(trimmed(fields[6]), exit_value) || !whole_number(trimmed(fields[7]), signal))
            continue;  // the header, or not a line of the log
        job_log_entry e;
        e.host = fields[1];
        e.start = trimmed(fields[2]);
        e.runtime = trimmed(fields[3]);
        e.exit_value = static_cast<int>(exit_value);
        e.signal = static_cast<int>(signal);
        e.command = fields[8];
        // Replaces the entry of an earlier run, so a job that failed and then succeeded counts as
        // succeeded.
        entries[static_cast<int>(seq)] = e;
    }
    return entries;
}

std::string job_log_line(int seq, const job_log_entry& e)
{
    std::string runtime = e.runtime;
    // Pads on the left to ten characters: "12.345" gets four blanks, which parse_job_log trims off
    // again.
    if (runtime.size() < 10)
        runtime.insert(0, 10 - runtime.size(), ' ');
    return std::to_string(seq) + "\t" + e.host + "\t" + e.start + "\t" + runtime + "\t0\t0\t" +
           std::to_string(e.exit_value) + "\t" + std::to_string(e.signal) + "\t" + e.command + "\n";
}

std::string job_log_for_resume(const std::string& text)
{
    std::string out = text;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        const std::size_t host = out.find('\t', start);
        // A tab at or past end belongs to a later line; this line then has no Host field to
        // change.
        if (host != std::string::npos && host < end) {
            const std::size_t host_end = out.find('\t', host + 1);
            // When no tab follows the host, host_end is npos and the line's end is the limit.
            // Blanks are replaced one for one, so the positions found stay valid.
            for (std::size_t i = host + 1; i < std::min(host_end, end); ++i)
                if (out[i] == ' ')
                    out[i] = '_';
        }
        start = end + 1;
    }
    return out;
}

bool read_job_log(const std::string& path, std::map<int, job_log_entry>& entries)
{
    entries.clear();
    struct stat st;
    // No log yet counts as read, with no entries.
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) {
        // stat succeeded and so set no errno, but the caller's message needs one.
        errno = EINVAL;
        return false;
    }
    std::string text;
    if (!read_whole_file(path, text))
        return false;
    entries = parse_job_log(text);
    return true;
}
