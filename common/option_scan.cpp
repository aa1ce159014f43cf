#include "option_scan.h"

#include <cctype>
#include <cstring>

#include "program_info.h"
#include "program_name.h"

option_scanner start_option_scan(int argc, char** argv, std::span<const option_spec> options)
{
    option_scanner s;
    s.argc = argc;
    s.argv = argv;
    s.options = options;
    return s;
}

std::string option_label(const option_spec& o)
{
    if (o.letter != 0)
        return std::string("-") + o.letter;
    return std::string("--") + o.name;
}

namespace {

// The value of an option that takes one and has none attached: the next
// argument, whatever it looks like (as getopt takes "-l -x").
scan_step take_next_argument(option_scanner& s)
{
    if (s.index >= s.argc)
        return SCAN_MISSING_VALUE;
    s.value = s.argv[s.index++];
    return SCAN_OPTION;
}

scan_step read_long(option_scanner& s, const char* arg)
{
    const char* name = arg + 2;
    const char* equals = std::strchr(name, '=');
    const std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - name) : std::strlen(name);
    for (const option_spec& o : s.options) {
        if (o.name == nullptr || std::strlen(o.name) != length || std::strncmp(o.name, name, length) != 0)
            continue;
        s.option = &o;
        if (!o.takes_value) {
            s.shown = arg;
            return equals != nullptr ? SCAN_UNWANTED_VALUE : SCAN_OPTION;
        }
        if (equals != nullptr) {
            s.value = equals + 1;
        } else if (o.value_attached_only) {
            s.value = "";
            s.shown = arg;
            return SCAN_OPTION;
        } else {
            const scan_step got = take_next_argument(s);
            if (got != SCAN_OPTION) {
                s.shown = arg;
                return got;
            }
        }
        s.shown = std::string("--") + o.name + "=" + s.value;
        return SCAN_OPTION;
    }
    s.shown = arg;
    return SCAN_UNKNOWN;
}

// The letter at s.within of the argument before s.index.
scan_step read_letter(option_scanner& s)
{
    const char* arg = s.argv[s.index - 1];
    const char letter = arg[s.within];
    const char* rest = arg + s.within + 1;
    const int place = s.within;
    s.within = *rest != '\0' ? s.within + 1 : 0;
    for (const option_spec& o : s.options) {
        if (o.letter == 0 || o.letter != letter)
            continue;
        s.option = &o;
        s.shown = std::string("-") + letter;
        if (!o.takes_value)
            return SCAN_OPTION;
        s.within = 0;
        if (*rest != '\0' || o.value_attached_only) {
            s.value = rest;
        } else if (take_next_argument(s) != SCAN_OPTION) {
            return SCAN_MISSING_VALUE;
        }
        s.shown += s.value;
        return SCAN_OPTION;
    }
    // Unknown: the whole argument when it is the first letter, as typed.
    s.within = 0;
    s.shown = place == 1 ? std::string(arg) : std::string("-") + letter;
    return SCAN_UNKNOWN;
}

}  // namespace

scan_step next_option(option_scanner& s)
{
    s.option = nullptr;
    s.value = nullptr;
    s.operand = nullptr;
    s.shown.clear();
    if (s.within > 0)
        return read_letter(s);
    if (s.index >= s.argc)
        return SCAN_END;
    const char* arg = s.argv[s.index++];
    // A lone "-" is an operand (the standard input or output, as a rule).
    const bool number = s.numbers_are_operands && arg[0] == '-' &&
                        (std::isdigit(static_cast<unsigned char>(arg[1])) != 0 ||
                         (arg[1] == '.' && std::isdigit(static_cast<unsigned char>(arg[2]))));
    if (s.ended || arg[0] != '-' || arg[1] == '\0' || number) {
        s.operand = arg;
        return SCAN_OPERAND;
    }
    if (arg[1] == '-') {
        if (arg[2] == '\0') {
            s.ended = true;
            return next_option(s);
        }
        return read_long(s, arg);
    }
    s.within = 1;
    return read_letter(s);
}

int refuse_option(const option_scanner& s, scan_step step, scan_usage_printer usage)
{
    if (step == SCAN_UNWANTED_VALUE) {
        std::fprintf(stderr, "%s: %s: %s takes no value\n", program_name().c_str(), s.shown.c_str(),
                     option_label(*s.option).c_str());
        return 1;
    }
    if (step == SCAN_MISSING_VALUE) {
        std::fprintf(stderr, "%s: %s: a value must follow\n", program_name().c_str(), s.shown.c_str());
        return 1;
    }
    return refuse_unknown_option(s.shown.c_str(), usage);
}
