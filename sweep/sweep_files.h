// The sweep's own file steps, each ending the program with a message that
// names the file and the system's reason when it fails.
#pragma once

#include <string>

// The whole of name; stops when it cannot be read.
std::string read_file_or_stop(const std::string& name);

// Writes text to name whole, unless name holds it already. synced: the
// file is on the disk before it is put in place.
void write_file(const std::string& name, const std::string& text, bool synced);

// Copies from into to (synced), unless to exists: the caller has seen that
// it holds the same bytes.
void copy_file(const std::string& from, const std::string& to);

void make_directory(const std::string& name);

// "<what> file <name>: <the system's message for errno>".
[[noreturn]] void stop_on_file_error(const char* what, const std::string& name);

// s in double quotes, shown printable.
std::string in_quotes(const std::string& s);

// The patterns of a file, which must be whole patterns of the sizes (at
// most as many as nettrain takes); stops, naming the file, otherwise.
int count_pattern_file(const std::string& name, int ninputs, int noutputs);
