// Files the programs write whole. A regular file, or a name that does not
// exist yet, is written to a temporary beside it that takes its place in
// one step once complete (finish_output_file): synced and renamed over the
// name, the directory synced after; or, for a file that need not reach the
// disk, exchanged with the old file. The old file stays intact until then;
// its permissions are kept, and a new file gets 0666 under the umask. A
// regular file that may not be written (read-only to us) is refused, as
// opening it for writing is. Any other name (a device, a FIFO, a symbolic
// link such as /dev/stdout) is written directly, as it is. A temporary that
// is not put in place is removed, also when the program ends early: at
// exit, by a termination signal or an uncaught exception (signals.h);
// nothing else is ever removed.
#pragma once

#include <cstdio>
#include <string>

struct output_file {
    std::string name;
    std::string temporary;  // empty: name is written directly
    std::FILE* stream = nullptr;
    bool synced = true;  // false: put in place without waiting for the disk
};

// Decides how name is written and, for a regular file or a new name,
// creates the temporary now: ".NAME.XXXXXX" in the same directory, NAME cut
// short where the whole would be longer than a directory takes. False
// (errno set) when it cannot be made or name may not be written.
bool prepare_output_file(output_file& o, const std::string& name);

// The stream to write: the temporary, or name itself opened for writing
// now. Null when that cannot be opened.
std::FILE* open_output_stream(output_file& o);

// prepare_output_file and open_output_stream in one.
std::FILE* begin_output_file(output_file& o, const std::string& name);

// Flushes and closes the stream and puts the temporary in place. Synced (as
// by default): the temporary is synced, renamed over the name, and the
// directory synced. With synced cleared: it is exchanged with the old file
// (renameat2 RENAME_EXCHANGE), which is then removed under the temporary's
// name; renamed over the name where there is no old file to exchange with,
// the file system cannot exchange, or what the exchange would remove is no
// regular file. False when any of it failed; the temporary is removed
// then, and the old file is as it was.
bool finish_output_file(output_file& o);

// The first half of finish_output_file: flushes, syncs (as synced says)
// and closes the stream, and leaves the complete temporary where it is, to
// be put in place by the caller. False when any of it failed; the
// temporary is removed then.
bool complete_output_file(output_file& o);

// After the caller has put o's temporary in place, or removed it: the name
// is no longer one the program removes when it ends early.
void forget_output_temporary(output_file& o);

// Closes what is open and removes the temporary.
void discard_output_file(output_file& o);

// True when a and b name one file: the same regular file (device and inode),
// or, when neither exists yet, the same name in the same directory. Devices
// and FIFOs are never the same file in this sense.
bool same_regular_file(const std::string& a, const std::string& b);

// A new hidden name in dir ("" for the working directory) for a
// temporary of base: ".", base cut short where the whole would be too long
// a name (before a character of several bytes, not inside it), "." and six
// random letters.
std::string temporary_name(const std::string& dir, const std::string& base);

// The path of name in the directory dir ("" for the working directory).
std::string in_dir(const std::string& dir, const std::string& name);
