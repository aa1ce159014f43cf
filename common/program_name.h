// The program's name as its messages give it, and the one message for a
// file that cannot be opened, read or written.
#pragma once

#include <string>

// Keeps argv0 (the first element of the argument vector as the system
// passes it) as the program's name; a null argv0 keeps fallback.
void set_program_name(const char* argv0, const char* fallback);

// The name set last ("" before any).
const std::string& program_name();

// "<program>: can't <what> file <name>" on the standard error stream; what
// is "open", "read" or "write". Where the call failed for want of memory
// (errno ENOMEM), the out-of-memory stop of memory_stop.h instead.
void report_file_failure(const char* what, const std::string& name);

// The same, then exit status 1.
[[noreturn]] void stop_on_file(const char* what, const std::string& name);

// "<program>: can't <what> file <name>: <the system's message for error>",
// then exit status 1; for ENOMEM the out-of-memory stop.
[[noreturn]] void stop_on_file_error(const char* what, const std::string& name, int error);

// "<program>: <message>" on the standard error stream, then exit status 1.
[[noreturn]] void stop_with(const std::string& message);
