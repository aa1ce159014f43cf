#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporaries not yet renamed, in fixed storage so that a signal
// handler can remove them.
constexpr int MAX_TEMPORARIES = 8;
constexpr std::size_t MAX_TEMPORARY_NAME = 4096;
char temporaries[MAX_TEMPORARIES][MAX_TEMPORARY_NAME];
volatile std::sig_atomic_t temporary_used[MAX_TEMPORARIES];

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_action[sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0]];

void remove_temporaries()
{
    for (int i = 0; i < MAX_TEMPORARIES; ++i)
        if (temporary_used[i] != 0) {
            unlink(temporaries[i]);
            temporary_used[i] = 0;
        }
}

// Removes the temporaries, then lets the signal do what it did before.
void on_cleanup_signal(int sig)
{
    remove_temporaries();
    for (std::size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i)
        if (CLEANUP_SIGNALS[i] == sig) {
            const struct sigaction& old = previous_action[i];
            if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
                old.sa_handler(sig);
                return;
            }
            if (old.sa_handler == SIG_IGN)
                return;
        }
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_cleanup()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    std::atexit(remove_temporaries);
    for (std::size_t i = 0; i < std::size(CLEANUP_SIGNALS); ++i) {
        struct sigaction sa {};
        sa.sa_handler = on_cleanup_signal;
        sigemptyset(&sa.sa_mask);
        sigaction(CLEANUP_SIGNALS[i], &sa, &previous_action[i]);
    }
}

bool remember_temporary(const std::string& name)
{
    if (name.size() >= MAX_TEMPORARY_NAME)
        return false;
    install_cleanup();
    for (int i = 0; i < MAX_TEMPORARIES; ++i)
        if (temporary_used[i] == 0) {
            std::memcpy(temporaries[i], name.c_str(), name.size() + 1);
            temporary_used[i] = 1;
            return true;
        }
    return false;
}

void forget_temporary(const std::string& name)
{
    for (int i = 0; i < MAX_TEMPORARIES; ++i)
        if (temporary_used[i] != 0 && name == temporaries[i])
            temporary_used[i] = 0;
}

void split_name(const std::string& name, std::string& dir, std::string& base)
{
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) {
        dir.assign(1, '.');
        base = name;
    } else {
        dir.assign(name, 0, slash == 0 ? 1 : slash);
        base.assign(name, slash + 1);
    }
}

mode_t creation_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// For a file that need not reach the disk: swaps the temporary with the
// old file (one atomic step, as a rename) and removes the old one under the
// temporary's name. A rename over an existing file makes ext4 start writing
// the new one out and wait, some milliseconds each time; the swap does
// not. False, with nothing changed, where the swap cannot be made (no old
// file, a file system without it) or what it would remove is no regular
// file: the caller renames then.
bool swap_into_place(const output_file& o)
{
    if (renameat2(AT_FDCWD, o.temporary.c_str(), AT_FDCWD, o.name.c_str(), RENAME_EXCHANGE) != 0)
        return false;
    struct stat st;
    if (lstat(o.temporary.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // The name had become something else since it was looked at: put
        // it back.
        renameat2(AT_FDCWD, o.temporary.c_str(), AT_FDCWD, o.name.c_str(), RENAME_EXCHANGE);
        return false;
    }
    unlink(o.temporary.c_str());
    return true;
}

} // namespace

bool prepare_output_file(output_file& o, const std::string& name)
{
    o = output_file{};
    o.name = name;
    struct stat st;
    const bool exists = lstat(name.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return true;  // written directly
    std::string dir, base;
    split_name(name, dir, base);
    if (base.empty())
        return true;  // "dir/": opening it fails as it did
    std::string temp = dir;
    temp.append("/.").append(base).append(".XXXXXX");
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        // A directory that takes no new file: an existing file there is
        // still written in place, as it always was.
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS))
            return true;
        return false;
    }
    fchmod(fd, exists ? (st.st_mode & 07777) : creation_mode());
    if (exists && fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Another owner cannot be given away; the file becomes ours.
    }
    o.stream = fdopen(fd, "w");
    if (o.stream == nullptr || !remember_temporary(temp)) {
        if (o.stream != nullptr)
            std::fclose(o.stream);
        else
            close(fd);
        o.stream = nullptr;
        unlink(temp.c_str());
        errno = ENOMEM;
        return false;
    }
    o.temporary = temp;
    return true;
}

std::FILE* open_output_stream(output_file& o)
{
    if (o.stream == nullptr && o.temporary.empty())
        o.stream = std::fopen(o.name.c_str(), "w");
    return o.stream;
}

std::FILE* begin_output_file(output_file& o, const std::string& name)
{
    if (!prepare_output_file(o, name))
        return nullptr;
    return open_output_stream(o);
}

bool finish_output_file(output_file& o)
{
    if (o.stream == nullptr) {
        discard_output_file(o);
        return false;
    }
    bool ok = std::fflush(o.stream) == 0 && std::ferror(o.stream) == 0;
    if (!o.temporary.empty() && o.synced)
        ok = fsync(fileno(o.stream)) == 0 && ok;
    ok = std::fclose(o.stream) == 0 && ok;
    o.stream = nullptr;
    if (o.temporary.empty())
        return ok;
    if (ok && ((!o.synced && swap_into_place(o)) || std::rename(o.temporary.c_str(), o.name.c_str()) == 0)) {
        forget_temporary(o.temporary);
        o.temporary.clear();
        return true;
    }
    discard_output_file(o);
    return false;
}

void discard_output_file(output_file& o)
{
    if (o.stream != nullptr)
        std::fclose(o.stream);
    o.stream = nullptr;
    if (!o.temporary.empty()) {
        unlink(o.temporary.c_str());
        forget_temporary(o.temporary);
        o.temporary.clear();
    }
}

bool same_regular_file(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    const bool has_a = stat(a.c_str(), &sa) == 0;
    const bool has_b = stat(b.c_str(), &sb) == 0;
    if (has_a && has_b)
        return S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (has_a || has_b)
        return false;
    std::string dir_a, base_a, dir_b, base_b;
    split_name(a, dir_a, base_a);
    split_name(b, dir_b, base_b);
    struct stat da, db;
    return base_a == base_b && stat(dir_a.c_str(), &da) == 0 && stat(dir_b.c_str(), &db) == 0 &&
           da.st_dev == db.st_dev && da.st_ino == db.st_ino;
}
