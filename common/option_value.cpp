/*
 * Converts option text with std::from_chars, which skips no blanks and ignores the locale; a
 * number counts only when the conversion stops exactly at the text's end.
 */
#include "option_value.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

bool parse_whole_number(const char* text, long& value)
{
    const char* end = text + std::strlen(text);
    // from_chars takes a minus but no plus, so the plus is stepped over here; without the next
    // check "+-5" would pass as -5.
    const char* digits = *text == '+' ? text + 1 : text;
    if (digits == end || (*digits == '-' && text != digits))
        return false;
    const std::from_chars_result r = std::from_chars(digits, end, value);
    return r.ec == std::errc() && r.ptr == end;
}

bool parse_seed(const char* text, uint64_t& value)
{
    const char* end = text + std::strlen(text);
    if (text == end || *text == '-' || *text == '+')
        return false;
    const std::from_chars_result r = std::from_chars(text, end, value);
    return r.ec == std::errc() && r.ptr == end;
}

bool parse_real_number(const char* text, double& value)
{
    const char* end = text + std::strlen(text);
    const char* digits = *text == '+' ? text + 1 : text;
    if (digits == end || (*digits == '-' && text != digits))
        return false;
    // from_chars also reads "inf" and "nan"; the local keeps value unchanged when those are
    // refused.
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(digits, end, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v))
        return false;
    value = v;
    return true;
}
