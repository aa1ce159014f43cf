// A set of files that takes the place of the old set in one step, as far
// as anyone who looks at the names can tell: after the program, however it
// ends (an error, a termination signal, memory running out, another
// program writing a set into the same directory at the same time), the
// directory holds the whole old set or the whole new one, never some of
// each.
//
// A directory that is missing is written in full under a fresh name beside
// it and renamed to its name once complete, so that it appears whole or not
// at all; the directories made above it are removed again when anything
// fails. In a directory that exists, each file is written to a temporary
// beside its name (output_file.h); once all are complete and synced, they
// are put in place under a lock on the directory, which every writer of a
// set there takes, with the termination signals held back meanwhile. Each
// is exchanged with its old file (renameat2 RENAME_EXCHANGE), so that a
// failure part way can swap those done back. The directory's other files
// are left as they are, and so is the directory itself (its permissions,
// the programs working in it).
//
// Not covered: a kill that cannot be caught, in the moment between the
// first and the last of those exchanges; and, on a file system that cannot
// exchange, a failure after an earlier file has been renamed over its old
// one.
#pragma once

#include <string>
#include <vector>

#include "output_file.h"

struct file_set {
    std::string dir;                 // as named
    std::vector<std::string> names;  // each file's path in dir
    std::vector<output_file> files;  // their temporaries
    std::string fresh;               // written in place of dir, which was missing
    std::vector<std::string> made;   // directories made above dir, outermost first
};

// Makes what is missing above dir, and the fresh directory where dir
// itself is missing, and opens a temporary for each of names (names in
// dir). False when that fails; everything made is removed then, and
// message says what failed ("can't make the directory D: reason", "D is not
// a directory"), or is empty where the file failed could not be opened.
bool begin_file_set(file_set& s, const std::string& dir, const std::vector<std::string>& names, std::string& message,
                    std::string& failed);

// Puts the set in place. False when any of it failed: the old set is then
// as it was, everything made is removed, and message or failed says what
// failed as for begin_file_set.
bool finish_file_set(file_set& s, std::string& message, std::string& failed);

// Removes the temporaries and everything made.
void abandon_file_set(file_set& s);
