#include "keyboard.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "signals.h"

namespace {

enum source_kind { SOURCE_NONE, SOURCE_REDIRECTED, SOURCE_TERMINAL };

bool standard_key_waiting();
int standard_next_key();
bool standard_wait_for_key(int timeout_ms);

constexpr key_source STANDARD_KEYS{standard_key_waiting, standard_next_key, standard_wait_for_key};

// How long a getch on a background terminal sleeps before it looks again
// whether it has the foreground.
constexpr int BACKGROUND_WAIT_MS = 100;

struct keyboard_state {
    bool opened = false;
    source_kind source = SOURCE_NONE;
    bool input_ended = false;
    unsigned char buffer[4096] = {};
    int buffer_pos = 0;
    int buffer_len = 0;
    int pending[8] = {};  // decoded codes not yet delivered
    int pending_count = 0;
    // The terminal's modes as first found in the foreground, and raw; the
    // flags change in signal handlers too.
    volatile sig_atomic_t terminal_saved = 0;
    volatile sig_atomic_t raw_applied = 0;
    struct termios saved_terminal {};
    struct termios raw_terminal {};
    key_source keys = STANDARD_KEYS;
    void (*on_end)() = nullptr;
    void (*wait_hook)() = nullptr;
    std::chrono::milliseconds hook_period{0};
    std::chrono::steady_clock::time_point hook_due{};
};

keyboard_state kb;

// Is this process in its terminal's foreground process group? A terminal
// that is not our controlling terminal has no job control: it counts as ours.
bool in_foreground()
{
    const pid_t group = tcgetpgrp(STDIN_FILENO);
    return group < 0 || group == getpgrp();
}

// Raw mode, when we are in the foreground: no line editing and no echo; ISIG
// stays so Ctrl-C still stops us. Enter gives 13, as on a PC keyboard. Only
// async-signal-safe calls: the SIGCONT handler runs it too.
void take_terminal()
{
    if (kb.raw_applied != 0 || !in_foreground())
        return;
    if (kb.terminal_saved == 0) {
        if (tcgetattr(STDIN_FILENO, &kb.saved_terminal) != 0)
            return;
        kb.raw_terminal = kb.saved_terminal;
        kb.raw_terminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        kb.raw_terminal.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IXON);
        kb.raw_terminal.c_cc[VMIN] = 1;
        kb.raw_terminal.c_cc[VTIME] = 0;
        kb.terminal_saved = 1;
    }
    if (tcsetattr(STDIN_FILENO, TCSANOW, &kb.raw_terminal) == 0)
        kb.raw_applied = 1;
}

// Puts the terminal back as we found it. A background process leaves it to
// the job that has it now.
void restore_terminal()
{
    if (kb.raw_applied == 0)
        return;
    if (in_foreground())
        tcsetattr(STDIN_FILENO, TCSANOW, &kb.saved_terminal);
    kb.raw_applied = 0;
}

// Ctrl-Z: the terminal put back, then stopped here by the signal's default
// action; continued (fg or bg), raw again only in the foreground. The
// handler runs with the program's signals blocked but this one.
void on_stop_signal(int)
{
    restore_terminal();
    raise_default_action(SIGTSTP);
    take_terminal();
}

// Continued after a stop that no handler saw (SIGSTOP).
void on_continue_signal(int)
{
    take_terminal();
}

// The termination signals and the exit put the terminal back (after the
// temporaries are gone) and keep it so: no handler runs after that.
void install_terminal_handlers()
{
    set_cleanup(CLEANUP_TERMINAL, restore_terminal);
    set_signal_handler(SIGTSTP, on_stop_signal);
    set_signal_handler(SIGCONT, on_continue_signal);
}

// May the main program use the terminal now? Only in the foreground, and
// then in raw mode. Once raw, we are in the foreground until a stop signal
// (Ctrl-Z) puts the terminal back, so the common case asks nothing.
bool terminal_usable()
{
    if (kb.raw_applied != 0)
        return true;
    if (!in_foreground())
        return false;
    const sigset_t old = block_program_signals();
    take_terminal();
    restore_signal_mask(old);
    return true;
}

// Waits up to timeout_ms for standard input to become readable.
bool input_ready(int timeout_ms)
{
    struct pollfd p {};
    p.fd = STDIN_FILENO;
    p.events = POLLIN;
    for (;;) {
        int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        // A hang-up or an error also reads as ready: the read tells the end.
        return (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
}

// Fills the buffer with what standard input has; waits only if asked to.
// Returns false when the input has ended.
bool fill_buffer(bool wait)
{
    if (kb.buffer_pos < kb.buffer_len)
        return true;
    if (kb.input_ended)
        return false;
    if (!wait && !input_ready(0))
        return true;
    for (;;) {
        ssize_t n = read(STDIN_FILENO, kb.buffer, sizeof kb.buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            kb.input_ended = true;
            return false;
        }
        kb.buffer_pos = 0;
        kb.buffer_len = static_cast<int>(n);
        return true;
    }
}

bool buffered()
{
    return kb.buffer_pos < kb.buffer_len;
}

int next_byte()
{
    return kb.buffer[kb.buffer_pos++];
}

// Reads one byte of an escape sequence if it arrives soon; -1 otherwise.
int sequence_byte()
{
    if (!buffered() && !input_ready(30))
        return -1;
    if (!fill_buffer(true))
        return -1;
    return next_byte();
}

void push_pending(int code)
{
    if (kb.pending_count < static_cast<int>(sizeof kb.pending / sizeof kb.pending[0]))
        kb.pending[kb.pending_count++] = code;
}

int pop_pending()
{
    int code = kb.pending[0];
    --kb.pending_count;
    std::memmove(kb.pending, kb.pending + 1, static_cast<std::size_t>(kb.pending_count) * sizeof kb.pending[0]);
    return code;
}

// Turns the next terminal key into codes on the pending list.
void read_terminal_key()
{
    if (!fill_buffer(true))
        return;
    int c = next_byte();
    if (c == CHAR_DEL) {
        push_pending(CHAR_BACKSPACE);  // the terminal's Backspace
        return;
    }
    if (c != CHAR_ESC) {
        push_pending(c);
        return;
    }
    int intro = sequence_byte();
    if (intro != '[' && intro != 'O') {
        push_pending(CHAR_ESC);
        if (intro >= 0)
            push_pending(intro);
        return;
    }
    char seq[16] = {static_cast<char>(intro)};
    int len = 1;
    for (;;) {
        int b = sequence_byte();
        if (b < 0)
            break;
        if (len < static_cast<int>(sizeof seq) - 1)
            seq[len++] = static_cast<char>(b);
        // A final byte ends the sequence; "[[" of the Linux console's F1..F5
        // is followed by one more letter.
        bool console_fkey = len == 2 && seq[0] == '[' && b == '[';
        if (!console_fkey && b >= 0x40 && b <= 0x7e && len > 1)
            break;
    }
    seq[len] = '\0';
    int scan = decode_escape_sequence(seq);
    if (scan != 0) {
        push_pending(0);
        push_pending(scan);
    }
}

// Waits for a terminal key. A background job waits without reading until it
// has the foreground; the wait looks again now and then, so that a job put
// in the background while it waits (Ctrl-Z, bg) does not read either.
int terminal_next_key()
{
    while (kb.pending_count == 0 && !kb.input_ended) {
        if (!terminal_usable())
            poll(nullptr, 0, BACKGROUND_WAIT_MS);
        else if (buffered() || input_ready(BACKGROUND_WAIT_MS))
            read_terminal_key();
    }
    if (kb.pending_count > 0)
        return pop_pending();
    keyboard_input_ended();
}

bool standard_key_waiting()
{
    keyboard_open();
    if (kb.pending_count > 0)
        return true;
    switch (kb.source) {
    case SOURCE_TERMINAL:
        if (!terminal_usable() || (!buffered() && !input_ready(0)))
            return false;
        // What is there is read now, to tell a key from the end of the
        // input (the terminal gone): after the end, as for redirected
        // input, no key is waiting unless an end handler wants to know.
        [[fallthrough]];
    case SOURCE_REDIRECTED:
        if (!fill_buffer(false))
            return kb.on_end != nullptr;
        return buffered();
    default:
        return false;
    }
}

int standard_next_key()
{
    keyboard_open();
    if (kb.pending_count > 0)
        return pop_pending();
    if (kb.source == SOURCE_REDIRECTED) {
        if (fill_buffer(true))
            return next_byte();
    } else if (kb.source == SOURCE_TERMINAL) {
        return terminal_next_key();
    }
    // No key will ever come.
    keyboard_input_ended();
}

bool standard_wait_for_key(int timeout_ms)
{
    keyboard_open();
    if (kb.pending_count > 0)
        return true;
    if (buffered() || kb.input_ended)
        return true;
    switch (kb.source) {
    case SOURCE_REDIRECTED:
        if (input_ready(timeout_ms))
            fill_buffer(false);
        return buffered() || kb.input_ended;
    case SOURCE_TERMINAL:
        if (!terminal_usable()) {
            poll(nullptr, 0, timeout_ms < BACKGROUND_WAIT_MS ? timeout_ms : BACKGROUND_WAIT_MS);
            return false;
        }
        return input_ready(timeout_ms);
    default:
        return true;  // no key will ever come: getch ends the input at once
    }
}

// Runs the timed wait hook when its time has come; the time until it is
// due next, in whole milliseconds from 1 up.
int run_wait_hook_if_due()
{
    auto now = std::chrono::steady_clock::now();
    if (now >= kb.hook_due) {
        kb.wait_hook();
        now = std::chrono::steady_clock::now();
        kb.hook_due = now + kb.hook_period;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(kb.hook_due - now).count();
    return left < 1 ? 1 : static_cast<int>(left);
}

bool timed_hook()
{
    return kb.wait_hook != nullptr && kb.hook_period.count() > 0 && kb.keys.wait_for_key != nullptr;
}

}  // namespace

int decode_escape_sequence(const char* seq)
{
    if (seq[0] != '[' && seq[0] != 'O')
        return 0;
    std::size_t len = std::strlen(seq);
    if (len < 2)
        return 0;
    char final = seq[len - 1];
    if (seq[0] == '[' && seq[1] == '[' && len == 3 && final >= 'A' && final <= 'E')
        return KEY_F1 + (final - 'A');
    if (final == '~') {
        int n = std::atoi(seq + 1);
        switch (n) {
        case 1:
        case 7:
            return KEY_HOME;
        case 2:
            return KEY_INS;
        case 3:
            return KEY_DEL;
        case 4:
        case 8:
            return KEY_END;
        case 5:
            return KEY_PGUP;
        case 6:
            return KEY_PGDN;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return KEY_F1 + (n - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return KEY_F1 + 5 + (n - 17);
        case 23:
            return KEY_F11;
        case 24:
            return KEY_F12;
        default:
            return 0;
        }
    }
    switch (final) {
    case 'A':
        return KEY_UP;
    case 'B':
        return KEY_DOWN;
    case 'C':
        return KEY_RIGHT;
    case 'D':
        return KEY_LEFT;
    case 'H':
        return KEY_HOME;
    case 'F':
        return KEY_END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
        return KEY_F1 + (final - 'P');
    default:
        return 0;
    }
}

void keyboard_open()
{
    if (kb.opened)
        return;
    kb.opened = true;
    struct stat st {};
    if (fstat(STDIN_FILENO, &st) != 0) {
        kb.source = SOURCE_NONE;
    } else if (isatty(STDIN_FILENO)) {
        kb.source = SOURCE_TERMINAL;
        install_terminal_handlers();
        take_terminal();
    } else if (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode) || S_ISSOCK(st.st_mode)) {
        kb.source = SOURCE_REDIRECTED;
    } else {
        kb.source = SOURCE_NONE;
    }
}

bool keyboard_redirected()
{
    keyboard_open();
    return kb.source == SOURCE_REDIRECTED;
}

key_source standard_input_keys()
{
    return STANDARD_KEYS;
}

void keyboard_set_source(key_source source)
{
    kb.keys = source;
}

key_source keyboard_source()
{
    return kb.keys;
}

void keyboard_set_end_handler(void (*on_end)())
{
    kb.on_end = on_end;
}

void keyboard_set_wait_hook(void (*hook)(), int period_ms)
{
    kb.wait_hook = hook;
    kb.hook_period = std::chrono::milliseconds(period_ms > 0 ? period_ms : 0);
    kb.hook_due = std::chrono::steady_clock::now() + kb.hook_period;
}

bool kbhit()
{
    if (timed_hook())
        run_wait_hook_if_due();
    return kb.keys.key_waiting();
}

int getch()
{
    if (timed_hook()) {
        // Waits for the key in slices that end when the hook is due.
        while (!kb.keys.wait_for_key(run_wait_hook_if_due())) {
        }
    }
    const int key = kb.keys.next_key();
    if (kb.wait_hook != nullptr && kb.hook_period.count() == 0)
        kb.wait_hook();
    return key;
}

void keyboard_input_ended()
{
    if (kb.on_end != nullptr)
        kb.on_end();
    std::exit(0);
}
