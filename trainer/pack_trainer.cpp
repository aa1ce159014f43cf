#include "pack_trainer.h"

#include <fcntl.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "epoch.h"
#include "keyboard.h"
#include "memory_stop.h"
#include "output_file.h"
#include "pack_epoch.h"
#include "program_name.h"
#include "training_loop.h"

namespace {

// Thrown by the stops (stop_on_file and the like) while a run file's step
// runs: that run file ends, the pack goes on.
struct run_file_stopped {};

[[noreturn]] void stop_run_file()
{
    throw run_file_stopped{};
}

// One run file of the pack and the run of it under way.
struct pack_member {
    std::string name;  // as given
    std::string dir, base;
    int dir_fd = -1;
    int message_fd = -1;  // -1: the pack's standard error stream
    std::FILE* run_file = nullptr;
    trainer_settings s;  // eta and alpha carry over from run line to run line
    run_line r;
    long nruns = 0;
    int run = 0;  // runs begun
    int status = 0;
    bool ended = false;
    std::unique_ptr<run_state> st;  // the run that trains, if any
    int patterns = 0;               // its run's patterns: members with one number share epochs
    bool settled = false;           // ended, and its status file written if it has one
};

// The pack's own working directory and standard error stream, and the
// member whose directory and messages are in place (-1: the pack's; -2 -
// i: member i's directory with the pack's messages).
struct pack_place {
    int home_fd = -1;
    int stderr_fd = -1;
    int current = -1;
};

pack_place place;

void use_place(int dir_fd, int message_fd, int index)
{
    if (place.current == index)
        return;
    if (fchdir(dir_fd) != 0)
        std::perror("fchdir");
    if (dup2(message_fd >= 0 ? message_fd : place.stderr_fd, 2) < 0)
        std::perror("dup2");
    place.current = index;
}

void enter(const pack_member& m, int index)
{
    use_place(m.dir_fd, m.message_fd, index);
}

void leave()
{
    use_place(place.home_fd, -1, -1);
}

// The directory part of a run file's name and the name within it.
void split_name(pack_member& m)
{
    const std::size_t slash = m.name.rfind('/');
    const bool whole = slash == std::string::npos || slash + 1 == m.name.size();
    // "/x": the root's x.
    std::string dir = whole ? std::string(".") : std::string(m.name, 0, slash == 0 ? 1 : slash);
    std::string base = whole ? m.name : std::string(m.name, slash + 1);
    m.dir.swap(dir);
    m.base.swap(base);
}

// Opens m's directory, messages and run file and reads its number of runs;
// false (m ended with status 1) where nettrain would have stopped.
bool open_member(pack_member& m, int index, const std::string& messages)
{
    split_name(m);
    m.dir_fd = openat(place.home_fd, m.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m.dir_fd < 0) {
        leave();
        report_file_failure("open", m.dir);
        return false;
    }
    if (!messages.empty()) {
        // In its directory, still with the pack's messages.
        use_place(m.dir_fd, -1, -2 - index);
        m.message_fd = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m.message_fd < 0) {
            std::string shown = m.dir;
            shown.append("/").append(messages);
            report_file_failure("open", shown);
            leave();
            return false;
        }
    }
    enter(m, index);
    m.run_file = std::fopen(m.base.c_str(), "r");
    if (m.run_file == nullptr) {
        report_file_failure("open", m.base);
        return false;
    }
    return read_run_count(m.run_file, m.base, m.nruns);
}

// The number of the patterns of n's run: the same as a training run's
// under way whose network has the same patterns, else a new one.
int patterns_of(const std::vector<pack_member>& members, const network& n)
{
    int last = 0;
    for (const pack_member& o : members)
        if (o.st != nullptr && &o.st->n != &n) {
            if (same_patterns(o.st->n, n))
                return o.patterns;
            last = std::max(last, o.patterns);
        }
    return last + 1;
}

// Finishes m's run under way.
void finish_member_run(pack_member& m)
{
    if (!finish_run(*m.st, m.r))
        m.status = 1;
    m.st.reset();
}

// Begins m's next run that trains, finishing on the way those that take no
// epoch; m ends after its last run or where nettrain would stop.
void begin_next_run(std::vector<pack_member>& members, pack_member& m)
{
    std::string message;
    while (!m.ended) {
        if (m.run >= m.nruns) {
            m.ended = true;
            break;
        }
        ++m.run;
        char doing[64];
        std::snprintf(doing, sizeof doing, "training run %d of", m.run);
        set_activity(doing, m.base);
        const run_line_status got = read_run_line(m.run_file, m.base, m.run, m.r, m.s, message);
        if (got != RUN_LINE_READ) {
            if (got == RUN_FILE_ENDED)
                std::fprintf(stderr, "%s: %s ends after %d of %ld runs\n", program_name().c_str(), m.base.c_str(),
                             m.run - 1, m.nruns);
            else
                std::fputs(message.c_str(), stderr);
            m.status = 1;
            m.ended = true;
            break;
        }
        m.st = std::make_unique<run_state>();
        begin_run(*m.st, m.r, m.s, m.base);
        before_training(m.st->loop);
        if (m.st->loop.iteration < m.st->loop.niterations) {
            m.patterns = patterns_of(members, m.st->n);
            return;
        }
        finish_member_run(m);
    }
}

// Once m has ended: its exit status ("0" or "1" and a line end) into its
// status file, if it has one, as soon as it is known.
void settle(pack_member& m)
{
    if (!m.ended || m.settled)
        return;
    m.settled = true;
    if (m.s.status_file.empty())
        return;
    output_file o;
    std::FILE* f = begin_output_file(o, m.s.status_file);
    const bool written = f != nullptr && std::fprintf(f, "%d\n", m.status) > 0;
    if (!finish_output_file(o) || !written) {
        report_file_failure("write", m.s.status_file);
        m.status = 1;
    }
}

// Runs step(m) for member `index`, in its directory and with its messages;
// a stop ends the run file.
template <class F>
void member_step(pack_member& m, int index, F&& step)
{
    enter(m, index);
    try {
        step();
    } catch (const run_file_stopped&) {
        if (m.st != nullptr) {
            abandon_run(*m.st);
            m.st.reset();
        }
        m.status = 1;
        m.ended = true;
    }
    try {
        settle(m);
    } catch (const run_file_stopped&) {
        m.status = 1;
    }
}

}  // namespace

int run_pack(const std::vector<pack_run_file>& run_files)
{
    place.home_fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    place.stderr_fd = fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (place.home_fd < 0 || place.stderr_fd < 0) {
        std::perror(program_name().c_str());
        return 1;
    }
    place.current = -1;
    std::vector<pack_member> members(run_files.size());
    for (std::size_t i = 0; i < run_files.size(); ++i) {
        pack_member& m = members[i];
        m.name = run_files[i].name;
        m.s = run_files[i].s;
        if (!open_member(m, static_cast<int>(i), m.s.messages)) {
            m.status = 1;
            m.ended = true;
        }
    }

    keyboard_open();
    install_key_signals();
    set_stop_hook(stop_run_file);
    for (std::size_t i = 0; i < members.size(); ++i) {
        pack_member& m = members[i];
        if (!m.ended)
            member_step(m, static_cast<int>(i), [&] { begin_next_run(members, m); });
        else if (m.dir_fd >= 0)
            member_step(m, static_cast<int>(i), [] {});
    }

    std::vector<int> training;
    std::vector<network*> nets;
    for (;;) {
        training.clear();
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i].st != nullptr)
                training.push_back(static_cast<int>(i));
        if (training.empty())
            break;
        // One epoch per set of patterns, the networks in the members' order.
        for (std::size_t a = 0; a < training.size(); ++a) {
            const int patterns = members[static_cast<std::size_t>(training[a])].patterns;
            bool seen = false;
            for (std::size_t b = 0; b < a && !seen; ++b)
                seen = members[static_cast<std::size_t>(training[b])].patterns == patterns;
            if (seen)
                continue;
            nets.clear();
            for (std::size_t b = a; b < training.size(); ++b) {
                pack_member& m = members[static_cast<std::size_t>(training[b])];
                if (m.patterns == patterns)
                    nets.push_back(&m.st->n);
            }
            // A network alone on its patterns, with threads to spare, is
            // better served by the epoch of one network, which spreads its
            // patterns over the threads (the pack's threads take networks).
            if (nets.size() == 1 && omp_get_max_threads() > 1)
                run_epoch(*nets[0]);
            else
                run_pack_epoch(nets.data(), static_cast<int>(nets.size()));
        }
        const loop_keys keys = poll_loop_keys();
        for (const int i : training) {
            pack_member& m = members[static_cast<std::size_t>(i)];
            member_step(m, i, [&] {
                if (after_epoch(m.st->loop, keys) && m.st->loop.iteration < m.st->loop.niterations)
                    return;
                finish_member_run(m);
                begin_next_run(members, m);
            });
        }
    }
    set_stop_hook(nullptr);
    leave();

    int status = 0;
    for (pack_member& m : members) {
        if (m.run_file != nullptr)
            std::fclose(m.run_file);
        if (m.message_fd >= 0)
            close(m.message_fd);
        if (m.dir_fd >= 0)
            close(m.dir_fd);
        status = std::max(status, m.status);
    }
    close(place.home_fd);
    close(place.stderr_fd);
    return status;
}
