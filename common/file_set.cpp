#include "file_set.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "output_file.h"
#include "signals.h"

namespace {

// The directories made, for a cleanup by a signal or at exit, in fixed
// storage: the fresh directory's path (removed once made, and while it
// is not yet in place), and the length of the outermost directory made
// above it (0: none), whose path and those between are the leading parts of
// the fresh one's.
char chain[PATH_MAX];
std::atomic<bool> fresh_made{false};
std::atomic<std::size_t> outermost{0};

// Async-signal-safe. The files in them have gone first.
void remove_made_directories()
{
    if (chain[0] == '\0')
        return;
    if (fresh_made.load())
        rmdir(chain);
    const std::size_t outer = outermost.load();
    if (outer == 0)
        return;
    char part[PATH_MAX];
    std::size_t n = std::strlen(chain);
    std::memcpy(part, chain, n + 1);
    for (;;) {
        while (n > 0 && part[n - 1] != '/')
            --n;
        while (n > 1 && part[n - 1] == '/')
            --n;
        if (n < outer || n == 0)
            break;
        part[n] = '\0';
        rmdir(part);
    }
}

void forget_made_directories()
{
    fresh_made = false;
    outermost = 0;
    chain[0] = '\0';
}

// dir without the slashes that end it, cut into the directory above it
// ("" for the working directory) and its last name.
void split_dir(const std::string& dir, std::string& parent, std::string& base)
{
    std::size_t end = dir.size();
    while (end > 1 && dir[end - 1] == '/')
        --end;
    const std::size_t slash = dir.rfind('/', end - 1);
    if (slash == std::string::npos) {
        parent.clear();
        base.assign(dir, 0, end);
        return;
    }
    parent.assign(dir, 0, slash == 0 ? 1 : slash);
    base.assign(dir, slash + 1, end - slash - 1);
}

void sync_directory(const std::string& dir)
{
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Makes the missing directories above the fresh one, outermost first, and
// then the fresh one. Called with the termination signals held back; the
// fresh one is named first, so that each directory is recorded for the
// cleanup as it is made.
bool make_directories(file_set& s, const std::string& parent, const std::string& base, std::string& message)
{
    std::string name = temporary_name(parent, base);
    if (name.size() >= PATH_MAX) {
        message = "can't make the directory " + s.dir + ": " + std::strerror(ENAMETOOLONG);
        return false;
    }
    std::memcpy(chain, name.c_str(), name.size() + 1);
    struct stat st;
    for (std::size_t i = 1; i <= parent.size(); ++i) {
        if (i < parent.size() && parent[i] != '/')
            continue;
        const std::string part = parent.substr(0, i);
        if (stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                message = part + " is not a directory";
                return false;
            }
            continue;
        }
        if (mkdir(part.c_str(), 0777) != 0) {
            // Another program made it meanwhile: then it is not ours.
            if (errno == EEXIST && stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                continue;
            message = "can't make the directory " + part + ": " + std::strerror(errno);
            return false;
        }
        if (s.made.empty())
            outermost = part.size();
        s.made.push_back(part);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (mkdir(name.c_str(), 0777) == 0) {
            fresh_made = true;
            s.fresh = name;
            return true;
        }
        if (errno != EEXIST)
            break;
        name = temporary_name(parent, base);
        std::memcpy(chain, name.c_str(), name.size() + 1);
    }
    message = "can't make the directory " + s.dir + ": " + std::strerror(errno);
    return false;
}

// How a file was put in place, to take it back.
enum placing { PLACED_EXCHANGED, PLACED_NEW, PLACED_OVER };

// Puts from[i] in place of to[i], each in turn: exchanged with an old
// regular file, renamed where there is none (or where the file system
// cannot exchange). The index of the one that failed, or -1.
int put_in_place(const std::vector<std::string>& from, const std::vector<std::string>& to, std::vector<placing>& how)
{
    for (std::size_t i = 0; i < from.size(); ++i) {
        struct stat st;
        if (lstat(to[i].c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                errno = EEXIST;
                return static_cast<int>(i);
            }
            if (renameat2(AT_FDCWD, from[i].c_str(), AT_FDCWD, to[i].c_str(), RENAME_EXCHANGE) == 0) {
                how[i] = PLACED_EXCHANGED;
                continue;
            }
            if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return static_cast<int>(i);
            if (std::rename(from[i].c_str(), to[i].c_str()) != 0)
                return static_cast<int>(i);
            how[i] = PLACED_OVER;
            continue;
        }
        if (std::rename(from[i].c_str(), to[i].c_str()) != 0)
            return static_cast<int>(i);
        how[i] = PLACED_NEW;
    }
    return -1;
}

// Takes the first n back: the old files to their names, the new ones to
// where they came from.
void take_back(const std::vector<std::string>& from, const std::vector<std::string>& to,
               const std::vector<placing>& how, int n)
{
    for (int i = n - 1; i >= 0; --i) {
        const std::size_t j = static_cast<std::size_t>(i);
        if (how[j] == PLACED_EXCHANGED)
            renameat2(AT_FDCWD, from[j].c_str(), AT_FDCWD, to[j].c_str(), RENAME_EXCHANGE);
        else if (how[j] == PLACED_NEW)
            std::rename(to[j].c_str(), from[j].c_str());
    }
}

// The lock every writer of a set in dir takes to put its set in place;
// held until the descriptor is closed. -1 where the directory cannot be
// locked: the set is put in place without.
int lock_directory(const std::string& dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

// Under dir's lock, from each in place of to, all or none. Called with the
// termination signals held back. On success the old files (where from now
// names them) are removed. False with errno and the index of the one that
// failed.
bool put_set_in_place(const std::string& dir, const std::vector<std::string>& from, const std::vector<std::string>& to,
                      std::size_t& failed)
{
    std::vector<placing> how(from.size(), PLACED_NEW);
    const int lock = lock_directory(dir);
    const int bad = put_in_place(from, to, how);
    const int why = errno;
    if (bad >= 0) {
        take_back(from, to, how, bad);
        if (lock >= 0)
            close(lock);
        failed = static_cast<std::size_t>(bad);
        errno = why;
        return false;
    }
    for (std::size_t i = 0; i < from.size(); ++i)
        if (how[i] == PLACED_EXCHANGED)
            unlink(from[i].c_str());
    sync_directory(dir);
    if (lock >= 0)
        close(lock);
    return true;
}

std::string base_name(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool begin_file_set(file_set& s, const std::string& dir, const std::vector<std::string>& names, std::string& message,
                    std::string& failed)
{
    s = file_set{};
    // An empty name is the working directory, as for the files' names.
    s.dir = dir.empty() ? "." : dir;
    for (const std::string& n : names)
        s.names.push_back(in_dir(dir, n));
    message.clear();
    struct stat st;
    const bool exists = stat(s.dir.c_str(), &st) == 0;
    if (exists && !S_ISDIR(st.st_mode)) {
        message = dir + " is not a directory";
        return false;
    }
    // A symbolic link to nothing: a directory cannot be made there.
    if (!exists && lstat(s.dir.c_str(), &st) == 0) {
        message = "can't make the directory " + dir + ": " + std::strerror(EEXIST);
        return false;
    }
    if (!exists) {
        set_cleanup(CLEANUP_DIRECTORIES, remove_made_directories);
        std::string parent, base;
        split_dir(s.dir, parent, base);
        const sigset_t mask = block_program_signals();
        const bool made = make_directories(s, parent, base, message);
        restore_signal_mask(mask);
        if (!made) {
            abandon_file_set(s);
            return false;
        }
    }
    s.files.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = s.fresh.empty() ? s.names[i] : in_dir(s.fresh, names[i]);
        if (begin_output_file(s.files[i], path) == nullptr) {
            const int why = errno;
            failed = s.names[i];
            abandon_file_set(s);
            errno = why;
            return false;
        }
    }
    return true;
}

bool finish_file_set(file_set& s, std::string& message, std::string& failed)
{
    message.clear();
    for (std::size_t i = 0; i < s.files.size(); ++i)
        if (!complete_output_file(s.files[i])) {
            failed = s.names[i];
            abandon_file_set(s);
            return false;
        }
    std::vector<std::string> from, to;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < s.files.size(); ++i)
        if (!s.files[i].temporary.empty()) {
            from.push_back(s.files[i].temporary);
            to.push_back(s.fresh.empty() ? s.names[i] : in_dir(s.fresh, base_name(s.files[i].name)));
            which.push_back(i);
        }
    // Everything the steps below need is made before the first of them, so
    // that memory running out cannot stop the program part way.
    std::vector<std::string> names;
    for (std::size_t i : which)
        names.push_back(s.names[i]);
    std::string parent, base;
    split_dir(s.dir, parent, base);
    const std::string cannot_make = "can't make the directory " + s.dir + ": ";
    std::size_t bad = 0;
    const sigset_t mask = block_program_signals();
    if (s.fresh.empty()) {
        const bool ok = put_set_in_place(s.dir, from, to, bad);
        if (ok)
            for (output_file& f : s.files)
                forget_output_temporary(f);
        restore_signal_mask(mask);
        if (!ok) {
            failed = s.names[which[bad]];
            abandon_file_set(s);
        }
        return ok;
    }

    // The fresh directory is the program's alone: its files take their
    // names there one by one, and the directory then takes dir's name.
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (std::rename(from[i].c_str(), to[i].c_str()) != 0) {
            for (std::size_t j = 0; j < i; ++j)
                unlink(to[j].c_str());
            restore_signal_mask(mask);
            failed = s.names[which[i]];
            abandon_file_set(s);
            return false;
        }
        forget_output_temporary(s.files[which[i]]);
    }
    sync_directory(s.fresh);
    bool ok = std::rename(s.fresh.c_str(), s.dir.c_str()) == 0;
    if (ok) {
        sync_directory(parent);
    } else if (errno == EEXIST || errno == ENOTEMPTY) {
        // Another program made dir meanwhile: the files go into it as into
        // any directory that exists, and the fresh one is removed.
        ok = put_set_in_place(s.dir, to, names, bad);
        for (const std::string& t : to)
            unlink(t.c_str());
        rmdir(s.fresh.c_str());
        if (ok)
            s.made.clear();
    } else {
        const int why = errno;
        for (const std::string& t : to)
            unlink(t.c_str());
        restore_signal_mask(mask);
        message = cannot_make + std::strerror(why);
        abandon_file_set(s);
        return false;
    }
    if (ok) {
        forget_made_directories();
        s.fresh.clear();
        s.made.clear();
    }
    restore_signal_mask(mask);
    if (!ok) {
        failed = names[bad];
        abandon_file_set(s);
    }
    return ok;
}

void abandon_file_set(file_set& s)
{
    for (output_file& f : s.files)
        discard_output_file(f);
    if (!s.fresh.empty())
        rmdir(s.fresh.c_str());
    for (auto it = s.made.rbegin(); it != s.made.rend(); ++it)
        rmdir(it->c_str());
    const sigset_t mask = block_program_signals();
    forget_made_directories();
    restore_signal_mask(mask);
    s = file_set{};
}
