// Whole files read into memory with the system's own calls, so that a
// read error is told from the end of the file.
#pragma once

#include <string>

// Reads the whole of name into text. False with errno set when the file
// cannot be opened or a read fails (text then holds what came before).
bool read_whole_file(const std::string& name, std::string& text);

// True when name exists (as anything: lstat).
bool file_exists(const std::string& name);

// Whether the two files hold the same bytes: 1 yes, 0 no (or either is
// missing), -1 when a read failed, with errno set.
int same_file_contents(const std::string& a, const std::string& b);
