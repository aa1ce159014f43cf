// Console keyboard: key codes 0..255; a key without a character code arrives
// as 0 followed by its PC scan code.
//
// kbhit and getch ask one key source. The first is standard input, its kind
// chosen once when the keyboard is opened:
// - redirected from a pipe, file or socket: every byte is one key code, in
//   order;
// - a terminal: raw mode without echo (Ctrl-C still signals), escape
//   sequences of cursor, editing and function keys decoded to 0 + scan code,
//   the terminal restored on every exit path (signals.h). Only while the
//   process is in the terminal's foreground process group: a background job
//   leaves the terminal's mode alone and reads no keys, until it is brought
//   to the foreground. When the terminal goes away its input has ended;
//   after that, as for redirected input, no key is ever waiting;
// - otherwise (e.g. /dev/null) no key is ever waiting.
// Another source can take its place: the window (when standard input is not
// redirected), or a test's script of keys.
#pragma once

// Opens the keyboard (at the latest on the first kbhit or getch).
void keyboard_open();

// Is a key waiting? Never waits.
bool kbhit();
// The next key code, waiting for one if none is waiting.
int getch();

// True when keys come from redirected standard input.
bool keyboard_redirected();

// Where kbhit and getch take their keys from.
struct key_source {
    bool (*key_waiting)() = nullptr;  // must not wait
    int (*next_key)() = nullptr;      // waits for a key
    // Waits up to timeout_ms for a key; true when next_key would not wait
    // (a key is waiting, or the input has ended). A source without it gets
    // no timed wait hook (below).
    bool (*wait_for_key)(int timeout_ms) = nullptr;
};
// Standard input's keys, as described above.
key_source standard_input_keys();
// The source kbhit and getch ask from now on; standard input's at the start.
void keyboard_set_source(key_source source);
key_source keyboard_source();

// Something the program does while it waits for keys (the viewer looks
// whether its data file has changed). With a period above 0 it runs about
// every period_ms while getch waits and while kbhit is polled, and never
// more often; getch then waits in slices, never busily. With period 0 it
// runs once for each key getch takes, after the key has come and before it
// is handed over, so that scripted keys drive it. A null hook stops it.
void keyboard_set_wait_hook(void (*hook)(), int period_ms);

// What happens when the key input (redirected, or a terminal's: the
// terminal gone) has ended. Without a handler no key is ever waiting after
// the end (a polling program goes on); with one, kbhit reports a key and
// getch calls the handler, which must not return.
void keyboard_set_end_handler(void (*on_end)());
// For a key source that has ended (a closed window): runs the end handler, or
// ends the program with status 0 when there is none. Does not return.
[[noreturn]] void keyboard_input_ended();

// Character codes of the keys that have one but no printed character.
constexpr int CHAR_BACKSPACE = 8, CHAR_TAB = 9, CHAR_LINE_FEED = 10, CHAR_ENTER = 13, CHAR_ESC = 27;
constexpr int CHAR_DEL = 127;  // what a terminal's Backspace key sends

// Scan codes of the extended keys.
constexpr int KEY_F1 = 59, KEY_F10 = 68, KEY_F11 = 133, KEY_F12 = 134;
constexpr int KEY_HOME = 71, KEY_UP = 72, KEY_PGUP = 73, KEY_LEFT = 75, KEY_RIGHT = 77;
constexpr int KEY_END = 79, KEY_DOWN = 80, KEY_PGDN = 81, KEY_INS = 82, KEY_DEL = 83;

// Decodes the bytes of one terminal escape sequence that follow the ESC
// (e.g. "[A", "OP", "[15~", "[1;5C") into a scan code; 0 when unknown.
int decode_escape_sequence(const char* seq);
