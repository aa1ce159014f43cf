/*
 * Keeps one program name and puts it before each error message written here. set_program_name has
 * to run first, since until then a message starts with a bare colon. errno decides whether a file
 * failure is reported or becomes the out-of-memory stop.
 */
#include "program_name.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string_view>

#include "memory_stop.h"

namespace {

std::string name;

}  // namespace

void set_program_name(const char* argv0, const char* fallback)
{
    install_memory_stop(fallback);
    name = argv0 != nullptr ? argv0 : fallback;
}

const std::string& program_name()
{
    return name;
}

// Call it before anything else can change the errno of the failed call.
void report_file_failure(const char* what, const std::string& file)
{
    // The call that failed ran out of memory: that is said as every other
    // such stop is.
    if (errno == ENOMEM) {
        const std::string_view w = what;
        // string_view compares the text, not the pointers; any other word passes unchanged.
        set_activity(w == "open" ? "opening" : w == "read" ? "reading" : w == "write" ? "writing" : what, file);
        stop_out_of_memory();
    }
    std::fprintf(stderr, "%s: can't %s file %s\n", name.c_str(), what, file.c_str());
}

void stop_on_file(const char* what, const std::string& file)
{
    report_file_failure(what, file);
    std::exit(1);
}

void stop_on_file_error(const char* what, const std::string& file, int error)
{
    // report_file_failure reads errno, not a parameter. An error of 0 gets the message without a
    // reason.
    errno = error;
    if (error == 0 || error == ENOMEM)
        stop_on_file(what, file);
    std::fprintf(stderr, "%s: can't %s file %s: %s\n", name.c_str(), what, file.c_str(), std::strerror(error));
    std::exit(1);
}

void stop_with(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", name.c_str(), message.c_str());
    std::exit(1);
}
