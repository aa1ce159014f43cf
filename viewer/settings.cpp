#include "settings.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>

#include "decimal_scan.h"
#include "graphics.h"
#include "program_name.h"
#include "text_read.h"
#include "viewer_state.h"

namespace {

// Eight lines of a key, "=", and a number take far less.
constexpr std::size_t SETTINGS_PIECE = 4096;

struct settings_key {
    const char* name;
    int16_t viewer_settings::*field;
};

constexpr settings_key settings_keys[] = {
    {"FONT", &viewer_settings::FONT},
    {"CHARSIZE", &viewer_settings::CHARSIZE},
    {"TEXTLEADING", &viewer_settings::TEXTLEADING},
    {"INTERNALTEXTLEADING", &viewer_settings::INTERNALTEXTLEADING},
    {"BACKGROUNDCOLOR", &viewer_settings::BACKGROUNDCOLOR},
    {"DEFAULTCOLOR", &viewer_settings::DEFAULTCOLOR},
    {"PLOTCOLOR", &viewer_settings::PLOTCOLOR},
    {"CURSORBLINKRATE", &viewer_settings::CURSORBLINKRATE},
};

// The settings file as the patterns take it, byte by byte.
struct reader {
    text_source& src;
};

bool at_end(reader& r)
{
    return peek_text(r.src) < 0;
}

int peek(reader& r)
{
    return peek_text(r.src);
}

void take(reader& r)
{
    take_text_byte(r.src);
}

void skip_space(reader& r)
{
    while (!at_end(r) && std::isspace(peek(r)))
        take(r);
}

// "%d": white space, an optional sign, at least one digit. The sign stays
// consumed when no digit follows it, as a formatted read leaves it. A NUL
// in the text stops the number as any other non-digit would.
bool read_number(reader& r, int16_t& out)
{
    // The number's text gathered for scan_decimal: the sign, then the
    // digits without their leading zeros. A value of more digits than the
    // buffer keeps is saturated all the same.
    skip_space(r);
    char text[32];
    std::size_t n = 0;
    if (!at_end(r) && (peek(r) == '+' || peek(r) == '-')) {
        text[n++] = static_cast<char>(peek(r));
        take(r);
    }
    const std::size_t first_digit = n;
    bool any_digit = false;
    while (!at_end(r) && std::isdigit(peek(r))) {
        const char c = static_cast<char>(peek(r));
        take(r);
        any_digit = true;
        if ((c != '0' || n > first_digit) && n < sizeof text - 2)
            text[n++] = c;
    }
    if (any_digit && n == first_digit)
        text[n++] = '0';
    text[n] = '\0';
    const decimal_scan d = scan_decimal(text);
    if (d.end == d.digits)
        return false;
    out = d.saturated;
    return true;
}

// One pattern "<key> = %d\n"; false when it stopped short of its number.
bool match_pattern(reader& r, const char* key, int16_t& field)
{
    for (const char* k = key; *k != '\0'; ++k) {
        if (at_end(r) || peek(r) != static_cast<unsigned char>(*k))
            return false;
        take(r);
    }
    skip_space(r);
    if (at_end(r) || peek(r) != '=')
        return false;
    take(r);
    skip_space(r);
    if (!read_number(r, field))
        return false;
    skip_space(r);
    return true;
}

}  // namespace

namespace {

void match_source(text_source& src)
{
    reader r{src};
    for (const settings_key& key : settings_keys)
        match_pattern(r, key.name, viewer.settings.*key.field);
}

}  // namespace

void match_settings(const std::string& text)
{
    text_source src;
    open_text_bytes(src, text.data(), text.size());
    match_source(src);
}

void read_settings(const std::string& name)
{
    const std::string file_name = name.empty() ? DEFAULT_SETTINGS_FILE : name;
    std::FILE* file = std::fopen(file_name.c_str(), "r");
    if (file == nullptr)
        return;
    // The patterns stop at the first byte that fits none of them, so a
    // small piece is all that is read past them.
    text_source src;
    open_text_source(src, file, SETTINGS_PIECE);
    match_source(src);
    std::fclose(file);
    if (text_read_failed(src))
        stop_on_file("read", file_name);
}

int16_t clamp_color(int16_t c)
{
    return static_cast<int16_t>(std::min<int>(c, getmaxcolor()));
}

void apply_color_settings()
{
    viewer.settings.BACKGROUNDCOLOR = clamp_color(viewer.settings.BACKGROUNDCOLOR);
    viewer.settings.DEFAULTCOLOR = clamp_color(viewer.settings.DEFAULTCOLOR);
    setbkcolor(viewer.settings.BACKGROUNDCOLOR);
    setcolor(viewer.settings.DEFAULTCOLOR);
}
