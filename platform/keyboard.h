// Console keyboard: key codes 0..255; a key without a character code arrives
// as 0 followed by its PC scan code.
//
// Key sources, chosen once when the keyboard is opened:
// - standard input redirected from a pipe, file or socket: every byte is one
//   key code, in order;
// - a terminal: raw mode without echo (Ctrl-C still signals), escape
//   sequences of cursor, editing and function keys decoded to 0 + scan code,
//   the terminal restored on every exit path;
// - otherwise (e.g. /dev/null) no key is ever waiting.
// A window device may register itself; it then supplies the keys whenever
// standard input is not redirected.
#pragma once

// Opens the keyboard (at the latest on the first kbhit or getch).
void keyboard_open();
// Puts the terminal back as it was; safe to call more than once.
void keyboard_restore();

// Is a key waiting? Never waits.
bool kbhit();
// The next key code, waiting for one if none is waiting.
int getch();

// True when keys come from redirected standard input.
bool keyboard_redirected();

// A window device's keys: has_key must not wait, wait_key waits for a key.
void keyboard_set_window_source(bool (*has_key)(), int (*wait_key)());
// While keys come from redirected standard input, a window still has to be
// kept up: hook runs at every kbhit and getch, about_to_wait telling that
// getch is going to wait for input.
void keyboard_set_poll_hook(void (*hook)(bool about_to_wait));

// What happens when the redirected key input has ended. Without a handler no
// key is ever waiting after the end (a polling program goes on); with one,
// kbhit reports a key and getch calls the handler, which must not return.
void keyboard_set_end_handler(void (*on_end)());
// For a key source that has ended (a closed window): runs the end handler, or
// ends the program with status 0 when there is none. Does not return.
[[noreturn]] void keyboard_input_ended();

// Scan codes of the extended keys.
constexpr int KEY_F1 = 59, KEY_F10 = 68, KEY_F11 = 133, KEY_F12 = 134;
constexpr int KEY_HOME = 71, KEY_UP = 72, KEY_PGUP = 73, KEY_LEFT = 75, KEY_RIGHT = 77;
constexpr int KEY_END = 79, KEY_DOWN = 80, KEY_PGDN = 81, KEY_INS = 82, KEY_DEL = 83;

// Decodes the bytes of one terminal escape sequence that follow the ESC
// (e.g. "[A", "OP", "[15~", "[1;5C") into a scan code; 0 when unknown.
int decode_escape_sequence(const char* seq);
