/*
 * Gives the sweep its whole-file reads, writes, copies and pattern counts, and ends the program at
 * the first failure, so callers have no status to check. A copy is a read handed to write_file,
 * which looks at what is already on disk before it writes. Because of that, the same steps can be
 * run again at a later start and disturb nothing that is already right.
 */
#include "sweep_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "matrix.h"
#include "output_file.h"
#include "pattern_file.h"
#include "prep_file.h"
#include "program_name.h"
#include "text_write.h"
#include "whole_file.h"

void stop_on_file_error(const char* what, const std::string& name)
{
    // errno is read only here, so nothing that may change it can come between the failed call and
    // this one.
    stop_with(std::string("can't ") + what + " file " + name + ": " + std::strerror(errno));
}

std::string read_file_or_stop(const std::string& name)
{
    std::string text;
    if (!read_whole_file(name, text))
        stop_on_file_error("read", name);
    return text;
}

void write_file(const std::string& name, const std::string& text, bool synced)
{
    std::string old;
    // A file that is there but can't be read ends the program; it is not overwritten.
    if (file_exists(name)) {
        if (!read_whole_file(name, old))
            stop_on_file_error("read", name);
        if (old == text)
            return;
    }
    output_file out;
    std::FILE* f = begin_output_file(out, name);
    if (f == nullptr)
        stop_on_file("write", name);
    out.synced = synced;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // finish_output_file stands first in the condition so that it runs after a short write too.
    if (!finish_output_file(out) || !written)
        stop_on_file("write", name);
}

void copy_file(const std::string& from, const std::string& to)
{
    if (file_exists(to))
        return;
    write_file(to, read_file_or_stop(from), true);
}

void make_directory(const std::string& name)
{
    std::error_code ec;
    // Makes missing parents as well, and a directory that already exists is no error, so a later
    // start can repeat the call.
    std::filesystem::create_directories(name, ec);
    if (ec)
        stop_with("can't make the directory " + name + ": " + ec.message());
}

std::string in_quotes(const std::string& s)
{
    std::string q(1, '"');
    return q.append(printable_text(s)).append(1, '"');
}

// The patterns of a file, which must be whole patterns of the sizes.
int count_pattern_file(const std::string& name, int ninputs, int noutputs)
{
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (f == nullptr)
        stop_on_file("open", name);
    const pattern_count c = count_patterns(f, ninputs, noutputs, MAX_BLOCK_ELEMENTS);
    std::fclose(f);
    if (c.failed)
        stop_on_file("read", name);
    const std::string layout =
        plural(ninputs, "input", "inputs") + ", " + plural(noutputs, "target", "targets") + " and a tag";
    // Too few and too many patterns have messages of their own, so the last check is left with
    // files whose contents don't divide into patterns of these sizes.
    if (c.patterns == 0)
        stop_with(name + ": no patterns of " + layout);
    if (c.patterns > MAX_BLOCK_ELEMENTS)
        stop_with(name + ": more than the " + std::to_string(MAX_BLOCK_ELEMENTS) + " patterns nettrain takes");
    if (!c.whole)
        stop_with(name + ": its " + std::to_string(c.patterns) + " patterns of " + layout +
                  " are not all it holds: are the numbers of inputs and outputs right?");
    return c.patterns;
}
