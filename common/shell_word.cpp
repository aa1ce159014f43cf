/*
 * Quotes a word for a shell only where needed; an empty one becomes ''.
 */
#include "shell_word.h"

#include <algorithm>
#include <cctype>
#include <cstring>

std::string shell_word(const std::string& s)
{
    const bool plain = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("/._-+=:,@%", c) != nullptr;
    });
    if (plain)
        return s;
    std::string q = "'";
    // A quote inside closes the string, stands escaped and reopens it: it's becomes 'it'\''s'.
    for (const char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
