#include "sweep_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "output_file.h"
#include "program_name.h"
#include "whole_file.h"

void stop_on_file_error(const char* what, const std::string& name)
{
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
    std::filesystem::create_directories(name, ec);
    if (ec)
        stop_with("can't make the directory " + name + ": " + ec.message());
}
