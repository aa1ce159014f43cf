/*
 * Holds one program name for the whole process and puts it before each error message; the stopping
 * functions end through std::exit, so atexit hooks still run.
 */
#include "program_name.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string name;

}  // namespace

void set_program_name(const char* argv0, const char* fallback)
{
    // The string copies the text, so argv0 need not outlive the call.
    name = argv0 != nullptr ? argv0 : fallback;
}

const std::string& program_name()
{
    return name;
}

void report_file_failure(const char* what, const std::string& file)
{
    std::fprintf(stderr, "%s: can't %s file %s\n", name.c_str(), what, file.c_str());
}

void stop_on_file(const char* what, const std::string& file)
{
    report_file_failure(what, file);
    std::exit(1);
}

void stop_with(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
    std::exit(1);
}
