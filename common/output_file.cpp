#include "output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "signals.h"

namespace {

// The temporaries not yet put in place, in fixed storage so that a signal
// handler can remove them. A slot is claimed and named before its file is
// created and marked as ours right after, so that no file of ours is ever
// unrecorded; the cleanup waits for a slot whose file another thread is
// creating (a moment: the creating thread blocks the signals meanwhile, so
// the cleanup never waits for itself).
enum temporary_slot { SLOT_FREE, SLOT_NAMING, SLOT_CREATING, SLOT_OWNED };
// A trainer of many networks holds one temporary per network while it trains.
constexpr int MAX_TEMPORARIES = 1024;
constexpr std::size_t MAX_TEMPORARY_NAME = 4096;
char temporaries[MAX_TEMPORARIES][MAX_TEMPORARY_NAME];
std::atomic<int> temporary_state[MAX_TEMPORARIES];

// Async-signal-safe: run by the termination signals' handler and at exit.
void remove_temporaries()
{
    for (int i = 0; i < MAX_TEMPORARIES; ++i) {
        int state = temporary_state[i].load();
        for (int waited = 0; state == SLOT_CREATING && waited < 2000; ++waited) {
            const struct timespec millisecond {
                0, 1000000
            };
            nanosleep(&millisecond, nullptr);
            state = temporary_state[i].load();
        }
        if (state == SLOT_OWNED) {
            unlink(temporaries[i]);
            temporary_state[i] = SLOT_FREE;
        }
    }
}

int claim_slot()
{
    set_cleanup(CLEANUP_FILES, remove_temporaries);
    for (int i = 0; i < MAX_TEMPORARIES; ++i) {
        int expected = SLOT_FREE;
        if (temporary_state[i].compare_exchange_strong(expected, SLOT_NAMING))
            return i;
    }
    return -1;
}

// A temporary as its slot records it, into out (MAX_TEMPORARY_NAME
// chars): from the root, so that the cleanup finds it whatever the working
// directory is by then (a program that changes it between its jobs); as
// named when the working directory has no name or the whole would be too
// long. Allocates nothing: it runs while files are being put in place.
void record_name(const std::string& name, char* out)
{
    if (!name.empty() && name[0] != '/' && getcwd(out, MAX_TEMPORARY_NAME) != nullptr) {
        const std::size_t dir = std::strlen(out);
        if (dir + 1 + name.size() < MAX_TEMPORARY_NAME) {
            out[dir] = '/';
            std::memcpy(out + dir + 1, name.c_str(), name.size() + 1);
            return;
        }
    }
    std::memcpy(out, name.c_str(), name.size() + 1);
}

void forget_temporary(const std::string& name)
{
    if (name.size() >= MAX_TEMPORARY_NAME)
        return;
    char recorded[MAX_TEMPORARY_NAME];
    record_name(name, recorded);
    for (int i = 0; i < MAX_TEMPORARIES; ++i)
        if (temporary_state[i].load() == SLOT_OWNED && std::strcmp(recorded, temporaries[i]) == 0)
            temporary_state[i] = SLOT_FREE;
}

uint64_t random_bits()
{
    uint64_t v = 0;
    if (getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v))
        return v;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    static std::atomic<uint64_t> counter{0};
    return (static_cast<uint64_t>(now.tv_nsec) << 20) ^ static_cast<uint64_t>(now.tv_sec) ^
           (static_cast<uint64_t>(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
}

}  // namespace

std::string temporary_name(const std::string& dir, const std::string& base)
{
    constexpr std::size_t ROOM = NAME_MAX - 8;
    std::size_t keep = base.size();
    if (keep > ROOM) {
        keep = ROOM;
        while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80)
            --keep;
    }
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    uint64_t bits = random_bits();
    std::string name = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    name.append(".").append(base, 0, keep).push_back('.');
    for (int i = 0; i < 6; ++i, bits /= 62)
        name.push_back(LETTERS[bits % 62]);
    return name;
}

namespace {

// Creates a new temporary beside base in dir, with mode under the umask as
// open gives it; its descriptor, or -1 with errno set.
int create_temporary(const std::string& dir, const std::string& base, mode_t mode, std::string& name)
{
    const int slot = claim_slot();
    if (slot < 0) {
        errno = ENOMEM;
        return -1;
    }
    const sigset_t mask = block_program_signals();
    int fd = -1;
    int why = EEXIST;
    for (int attempt = 0; attempt < 100 && why == EEXIST; ++attempt) {
        name = temporary_name(dir, base);
        if (name.size() >= MAX_TEMPORARY_NAME) {
            why = ENAMETOOLONG;
            break;
        }
        record_name(name, temporaries[slot]);
        temporary_state[slot] = SLOT_CREATING;
        // Once the program ends, nothing is made that its cleanup misses.
        if (program_ending()) {
            why = EINTR;
            break;
        }
        fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            temporary_state[slot] = SLOT_OWNED;
            break;
        }
        why = errno;
        temporary_state[slot] = SLOT_NAMING;
    }
    if (fd < 0) {
        temporary_state[slot] = SLOT_FREE;
        name.clear();
    }
    restore_signal_mask(mask);
    errno = why;
    return fd;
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

// After a rename, so that the new name survives a power loss with the
// file. A directory that cannot be synced leaves it to the file system.
void sync_directory(const std::string& name)
{
    std::string dir, base;
    split_name(name, dir, base);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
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

}  // namespace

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
    if (base.size() > NAME_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    // A file made read-only is not replaced, as opening it for writing is
    // refused.
    if (exists && faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES)
        return false;
    // A new file gets 0666 under the umask, as fopen gives it.
    const int fd = create_temporary(dir, base, exists ? 0600 : 0666, o.temporary);
    if (fd < 0) {
        // A directory that takes no new file: an existing file there is
        // still written in place, as it always was.
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS))
            return true;
        return false;
    }
    if (exists) {
        // The old file's mode. The owner's chmod of a file it has just
        // made fails only on a file system that keeps no modes of its own
        // (its files show the mount's), so the result tells nothing.
        fchmod(fd, st.st_mode & 07777);
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Another owner cannot be given away; the file becomes ours.
        }
    }
    o.stream = fdopen(fd, "w");
    if (o.stream == nullptr) {
        close(fd);
        discard_output_file(o);
        errno = ENOMEM;
        return false;
    }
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
    if (!complete_output_file(o))
        return false;
    if (o.temporary.empty())
        return true;
    if ((!o.synced && swap_into_place(o)) || std::rename(o.temporary.c_str(), o.name.c_str()) == 0) {
        forget_temporary(o.temporary);
        o.temporary.clear();
        if (o.synced)
            sync_directory(o.name);
        return true;
    }
    discard_output_file(o);
    return false;
}

bool complete_output_file(output_file& o)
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
    if (!ok)
        discard_output_file(o);
    return ok;
}

void forget_output_temporary(output_file& o)
{
    forget_temporary(o.temporary);
    o.temporary.clear();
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

std::string in_dir(const std::string& dir, const std::string& name)
{
    return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}
