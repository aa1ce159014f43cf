// Words for command lines that a program prints or writes for a shell.
#pragma once

#include <string>

// A word the shell takes as it is, or the word in single quotes.
std::string shell_word(const std::string& s);
