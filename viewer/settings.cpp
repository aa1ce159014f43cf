#include "settings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "decimal_scan.h"
#include "graphics.h"
#include "viewer_state.h"

namespace {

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

struct reader {
    const std::string& text;
    std::size_t pos = 0;
};

bool at_end(const reader& r)
{
    return r.pos >= r.text.size();
}

int peek(const reader& r)
{
    return static_cast<unsigned char>(r.text[r.pos]);
}

void skip_space(reader& r)
{
    while (!at_end(r) && std::isspace(peek(r)))
        ++r.pos;
}

// "%d": white space, an optional sign, at least one digit. The sign stays
// consumed when no digit follows it, as a formatted read leaves it. A NUL
// in the text stops the number as any other non-digit would.
bool read_number(reader& r, int16_t& out)
{
    const char* start = r.text.c_str() + r.pos;
    const decimal_scan d = scan_decimal(start);
    r.pos += static_cast<std::size_t>(d.end - start);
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
        ++r.pos;
    }
    skip_space(r);
    if (at_end(r) || peek(r) != '=')
        return false;
    ++r.pos;
    skip_space(r);
    if (!read_number(r, field))
        return false;
    skip_space(r);
    return true;
}

} // namespace

void match_settings(const std::string& text)
{
    reader r{text};
    for (const settings_key& key : settings_keys)
        match_pattern(r, key.name, viewer.settings.*key.field);
}

void read_settings(const std::string& name)
{
    std::FILE* file = std::fopen(name.empty() ? DEFAULT_SETTINGS_FILE : name.c_str(), "r");
    if (file == nullptr)
        return;
    std::string text;
    char chunk[4096];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    std::fclose(file);
    match_settings(text);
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
