#include "program_name.h"

#include <cstdio>
#include <cstdlib>

namespace {

std::string name;
void (*stop_hook)() = nullptr;

}  // namespace

void set_program_name(const char* argv0, const char* fallback)
{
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

void set_stop_hook(void (*hook)())
{
    stop_hook = hook;
}

void stop_program()
{
    if (stop_hook != nullptr)
        stop_hook();
    std::exit(1);
}

void stop_on_file(const char* what, const std::string& file)
{
    report_file_failure(what, file);
    stop_program();
}

void stop_with(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
    stop_program();
}
