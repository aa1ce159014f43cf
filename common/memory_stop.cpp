#include "memory_stop.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "program_name.h"
#include "signals.h"

namespace {

constexpr std::size_t MAX_ACTIVITY = 1024;
char activity[MAX_ACTIVITY];
const char* fallback_name = "";
std::atomic<bool> stopping{false};
std::atomic<bool> team_running{false};

void append(char* line, std::size_t& n, std::size_t room, const char* text)
{
    for (; *text != '\0' && n + 1 < room; ++text)
        line[n++] = *text;
}

void out_of_memory_handler()
{
    stop_out_of_memory();
}

// One line, whole with one write where it can be.
void write_line(const char* line, std::size_t n)
{
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = write(STDERR_FILENO, line + done, n - done);
        if (w <= 0)
            break;
        done += static_cast<std::size_t>(w);
    }
}

void begin_line(char* line, std::size_t& n, std::size_t room)
{
    const std::string& name = program_name();
    append(line, n, room, name.empty() ? fallback_name : name.c_str());
}

// "PROGRAM: what while ACTIVITY: why", the activity part only when one is
// set and why only when given.
void write_stop_line(const char* what, const char* why)
{
    char line[MAX_ACTIVITY + 256];
    std::size_t n = 0;
    begin_line(line, n, sizeof line - 1);
    append(line, n, sizeof line - 1, what);
    if (activity[0] != '\0') {
        append(line, n, sizeof line - 1, " while ");
        append(line, n, sizeof line - 1, activity);
    }
    append(line, n, sizeof line - 1, why);
    line[n++] = '\n';
    write_line(line, n);
}

// At exit: one that the runtime made inside a parallel region.
void after_runtime_exit()
{
    if (!team_running.load() || stopping.exchange(true))
        return;
    write_stop_line(": stopped", ": its thread team could not go on");
}

}  // namespace

void install_memory_stop(const char* fallback)
{
    fallback_name = fallback;
    std::set_new_handler(out_of_memory_handler);
    static bool hooked = false;
    if (!hooked)
        std::atexit(after_runtime_exit);
    hooked = true;
}

void set_activity(const char* what)
{
    std::size_t n = 0;
    append(activity, n, MAX_ACTIVITY, what);
    activity[n] = '\0';
}

void set_activity(const char* what, const std::string& name)
{
    std::size_t n = 0;
    append(activity, n, MAX_ACTIVITY, what);
    append(activity, n, MAX_ACTIVITY, " ");
    append(activity, n, MAX_ACTIVITY, name.c_str());
    activity[n] = '\0';
}

void stop_out_of_memory()
{
    // A second thread that runs out meanwhile ends as the first does, without
    // a second line (waiting for it could hold up the first, which stops the
    // threads).
    if (stopping.exchange(true))
        end_program_now(1);
    write_stop_line(": out of memory", "");
    end_program_now(1);
}

void set_runtime_team(bool running)
{
    team_running = running;
}
