/*
 * Turns a prep_description into lines of text and reads such text back. Writing goes through
 * prep_text, which puts names in quoted, escaped form and scaling bounds as exact decimals.
 * Reading runs the other way: read_prep_file takes a line, split_line cuts it into words and
 * undoes the escapes, take_line stores them, and lacking judges the whole once the last line is
 * in. A prep_reading carries what the lines have declared from one step to the next. The scaling
 * functions at the end map target values into the description's range and back.
 */
#include "prep_file.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "program_name.h"
#include "text_write.h"

namespace {

// Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable. With quotes false, backslashes
// and double quotes pass too, and the result can then no longer be turned back without doubt.
void append_escaped(std::string& out, const std::string& s, bool quotes)
{
    static const char HEX[] = "0123456789abcdef";
    for (const char ch : s) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (quotes && (c == '"' || c == '\\')) {
            out.push_back('\\');
            out.push_back(ch);
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (c == '\t') {
            out.append("\\t");
        } else if (c < 0x20 || c == 0x7f) {
            // Always two digits, high half first, because split_line takes exactly two: byte 0x1b
            // gives HEX[1] and HEX[11], written \x1b.
            out.append("\\x");
            out.push_back(HEX[c >> 4]);
            out.push_back(HEX[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
}

// The shortest decimal that reads back as the same double.
void append_exact(std::string& out, double x)
{
    char buf[64];
    // to_chars ignores the locale and adds no terminating zero, so the text's end is r.ptr. The
    // shortest form of a double needs far fewer than 64 characters.
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, x);
    out.append(buf, r.ptr);
}

// The value goes out as it stands; a caller whose value may hold blanks or line ends passes it
// through quoted_text first.
void append_line(std::string& out, const char* key, const std::string& value)
{
    out.append(key).push_back(' ');
    out.append(value).push_back('\n');
}

// One line of the file, cut into words: a word is a quoted string or a
// run of characters other than blanks and tabs.
struct line_words {
    // Quotes and escapes are already undone here, so a quoted name with blanks is one word and ""
    // is an empty word.
    std::vector<std::string> words;
    bool broken = false;  // a quoted string without its end, or a bad escape
};

// The digit's value 0 to 15, or -1 for another character. Capitals are taken too, though
// append_escaped writes small letters.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes quoted_text. A quote opens a string only at the start of a word; inside an unquoted word
// it is an ordinary character. After a broken string the words found so far are returned with
// broken set.
line_words split_line(const std::string& line)
{
    line_words w;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        // A carriage return counts as a blank, so lines ending in CR LF read the same as those
        // ending in LF.
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] != '"') {
            while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word.push_back(line[i++]);
            w.words.push_back(word);
            continue;
        }
        ++i;
        bool closed = false;
        while (i < n) {
            const char c = line[i++];
            if (c == '"') {
                closed = true;
                break;
            }
            if (c != '\\') {
                word.push_back(c);
                continue;
            }
            // A backslash as the line's last character leaves closed false, so the line is
            // reported as broken below.
            if (i == n) {
                break;
            }
            const char e = line[i++];
            if (e == 'n')
                word.push_back('\n');
            else if (e == 'r')
                word.push_back('\r');
            else if (e == 't')
                word.push_back('\t');
            else if (e == '"' || e == '\\')
                word.push_back(e);
            else if (e == 'x' && i + 1 < n && hex_digit(line[i]) >= 0 && hex_digit(line[i + 1]) >= 0) {
                // Both digits were checked in the condition above, which also made sure that two
                // characters are left: \x1b gives 1 * 16 + 11 = 27.
                word.push_back(static_cast<char>(hex_digit(line[i]) * 16 + hex_digit(line[i + 1])));
                i += 2;
            } else {
                w.broken = true;
                return w;
            }
        }
        if (!closed) {
            w.broken = true;
            return w;
        }
        // Pushed even when empty, so that an empty name keeps its place and the words after it
        // keep their positions.
        w.words.push_back(word);
    }
    return w;
}

// The whole word must be the number: "12x", "+5", an empty word and a value too large for int all
// give false. On false v may still have been changed, as by the 12 of "12x".
bool to_int(const std::string& s, int& v)
{
    const char* end = s.data() + s.size();
    const std::from_chars_result r = std::from_chars(s.data(), end, v);
    return !s.empty() && r.ec == std::errc() && r.ptr == end;
}

bool to_u64(const std::string& s, uint64_t& v)
{
    const char* end = s.data() + s.size();
    const std::from_chars_result r = std::from_chars(s.data(), end, v);
    return !s.empty() && r.ec == std::errc() && r.ptr == end;
}

// from_chars also accepts "inf" and "nan"; isfinite turns these away, so no bound or setting read
// here can be infinite or NaN.
bool to_double(const std::string& s, double& v)
{
    const char* end = s.data() + s.size();
    const std::from_chars_result r = std::from_chars(s.data(), end, v);
    return !s.empty() && r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

// Goes through to_double to share its whole-word and finite tests; v is left alone when they fail.
bool to_float(const std::string& s, float& v)
{
    double d = 0.0;
    if (!to_double(s, d))
        return false;
    v = static_cast<float>(d);
    return true;
}

// A last line without a newline still counts, while a newline at the end of the file starts no
// further line. A read error looks like the end here, so the caller has to ask ferror.
bool read_line(std::FILE* f, std::string& line)
{
    line.clear();
    // An int, not a char, so that the byte 0xff can be told from EOF.
    int c = 0;
    while ((c = std::getc(f)) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    return c != EOF || !line.empty();
}

}  // namespace

std::string quoted_text(const std::string& s)
{
    std::string out = "\"";
    append_escaped(out, s, true);
    out.push_back('"');
    return out;
}

// For display only: a line end in s and the two characters \n come out alike.
std::string printable_text(const std::string& s)
{
    std::string out;
    append_escaped(out, s, false);
    return out;
}

// The header line must come before all others except comments and blank lines, since
// read_prep_file accepts nothing else first. Whether d has targets decides between the numeric
// form and the class form.
std::string prep_text(const prep_description& d)
{
    std::string out;
    if (d.targets.empty())
        out.append("# How netprep prepared the patterns of this directory; netprep -p prepares\n"
                   "# new rows the same way with it, and netscore -c names the classes with it.\n"
                   "# input: the CSV column, its name, and the training rows' minimum and\n"
                   "# maximum: x becomes (x - minimum) / (maximum - minimum), held to 0..1, and\n"
                   "# a column whose minimum is its maximum becomes 0.5. class: the output unit\n"
                   "# (from 0, as netscore counts them), the label, and the class's training\n"
                   "# and held-out rows.\n"
                   "netprep 1\n");
    else
        out.append("# How netprep prepared the patterns of this directory; netprep -p prepares\n"
                   "# new rows the same way with it, netscore -c gives the error in the\n"
                   "# targets' units with it, and netpredict predicts their values.\n"
                   "# input: the CSV column, its name, and the training rows' minimum and\n"
                   "# maximum: x becomes (x - minimum) / (maximum - minimum), held to 0..1, and\n"
                   "# a column whose minimum is its maximum becomes 0.5.\n"
                   "netprep 1\n");
    append_line(out, "data", quoted_text(d.data));
    append_line(out, "delimiter", quoted_text(d.delimiter));
    append_line(out, "rows", std::to_string(d.rows));
    append_line(out, "training", std::to_string(d.training));
    append_line(out, "held-out", std::to_string(d.held_out));
    append_line(out, "held-out-fraction", g_text(d.held_out_fraction));
    append_line(out, "seed", std::to_string(d.seed));
    append_line(out, "inputs", std::to_string(d.inputs.size()));
    for (const prep_input& in : d.inputs) {
        out.append("input ").append(std::to_string(in.column)).push_back(' ');
        out.append(quoted_text(in.name)).push_back(' ');
        // Written exactly rather than rounded, so new rows are scaled with the very bounds of the
        // training rows.
        append_exact(out, in.minimum);
        out.push_back(' ');
        append_exact(out, in.maximum);
        out.push_back('\n');
    }
    if (!d.targets.empty()) {
        out.append("# target: the CSV column of a numeric target, its name, and the training\n"
                   "# rows' minimum and maximum: y becomes low + (y - minimum) / (maximum -\n"
                   "# minimum) x (high - low) with target-range's low and high, and a target\n"
                   "# whose minimum is its maximum becomes their middle.\n");
        append_line(out, "outputs", std::to_string(d.targets.size()));
        out.append("target-range ");
        append_exact(out, d.target_low);
        out.push_back(' ');
        append_exact(out, d.target_high);
        out.push_back('\n');
        for (const prep_target& t : d.targets) {
            out.append("target ").append(std::to_string(t.column)).push_back(' ');
            out.append(quoted_text(t.name)).push_back(' ');
            append_exact(out, t.minimum);
            out.push_back(' ');
            append_exact(out, t.maximum);
            out.push_back('\n');
        }
    } else {
        out.append("label ").append(std::to_string(d.label_column)).push_back(' ');
        out.append(quoted_text(d.label_name)).push_back('\n');
        append_line(out, "outputs", std::to_string(d.classes.size()));
    }
    // The unit number k is written out and take_line insists on the same sequence, so these lines
    // can't be reordered by hand unnoticed.
    for (std::size_t k = 0; k < d.classes.size(); ++k) {
        const prep_class& c = d.classes[k];
        out.append("class ").append(std::to_string(k)).push_back(' ');
        out.append(quoted_text(c.name)).push_back(' ');
        out.append(std::to_string(c.training)).push_back(' ');
        out.append(std::to_string(c.held_out)).push_back('\n');
    }
    append_line(out, "hidden", std::to_string(d.nhidden));
    append_line(out, "eta", g_text(d.eta));
    append_line(out, "alpha", g_text(d.alpha));
    append_line(out, "iterations", std::to_string(d.niterations));
    append_line(out, "error-goal", g_text(d.error_goal));
    return out;
}

namespace {

// What a description's lines have said so far.
struct prep_reading {
    // Set by the "netprep 1" line; until then no other line is taken.
    bool header = false;
    bool label = false;
    // -1 stands for a count line that was not there; lacking compares a declared count only when
    // it is 0 or more.
    int declared_inputs = -1;
    int declared_outputs = -1;
};

// A line of two words: one of the counts and settings, for a person.
// Unknown keys are passed over; false for a value that cannot be read.
bool read_setting(const std::string& key, const std::string& value, prep_description& d, prep_reading& g)
{
    if (key == "data")
        d.data = value;
    else if (key == "delimiter")
        d.delimiter = value;
    else if (key == "rows")
        return to_int(value, d.rows);
    else if (key == "training")
        return to_int(value, d.training);
    else if (key == "held-out")
        return to_int(value, d.held_out);
    else if (key == "held-out-fraction")
        return to_double(value, d.held_out_fraction);
    else if (key == "seed")
        return to_u64(value, d.seed);
    else if (key == "inputs")
        return to_int(value, g.declared_inputs);
    else if (key == "outputs")
        return to_int(value, g.declared_outputs);
    else if (key == "hidden")
        return to_int(value, d.nhidden);
    else if (key == "eta")
        return to_float(value, d.eta);
    else if (key == "alpha")
        return to_float(value, d.alpha);
    else if (key == "iterations")
        return to_int(value, d.niterations);
    else if (key == "error-goal")
        return to_float(value, d.error_goal);
    // Reached by texts, which can't fail, and by unknown keys, so a file with additional two-word
    // settings still reads.
    return true;
}

// One line's words after the header; null when they could be taken, else
// what is wrong with them.
const char* take_line(const std::vector<std::string>& w, prep_description& d, prep_reading& g)
{
    // The caller passes at least one word. Each branch tests the number of words first, since &&
    // then keeps the later tests from indexing past the end.
    const std::string& key = w[0];
    if (key == "input") {
        prep_input in;
        // Five words with the key, as in: input 3 "width" 0.5 2.25. Equal bounds are allowed,
        // because a constant column is a valid one.
        if (!(w.size() == 5 && to_int(w[1], in.column) && in.column >= 1 && to_double(w[3], in.minimum) &&
              to_double(w[4], in.maximum) && in.minimum <= in.maximum))
            return "an input line holds a column from 1, a name, a minimum and a maximum at least as large";
        in.name = w[2];
        d.inputs.push_back(in);
    } else if (key == "label") {
        if (!(w.size() == 3 && to_int(w[1], d.label_column) && d.label_column >= 1))
            return "the label line holds a column from 1 and a name";
        d.label_name = w[2];
        g.label = true;
    } else if (key == "target") {
        prep_target t;
        if (!(w.size() == 5 && to_int(w[1], t.column) && t.column >= 1 && to_double(w[3], t.minimum) &&
              to_double(w[4], t.maximum) && t.minimum <= t.maximum))
            return "a target line holds a column from 1, a name, a minimum and a maximum at least as large";
        t.name = w[2];
        d.targets.push_back(t);
    } else if (key == "target-range") {
        // low must be strictly below high because unscale_target divides by their difference.
        // Without this line the defaults of prep_description stay.
        if (!(w.size() == 3 && to_double(w[1], d.target_low) && to_double(w[2], d.target_high) && d.target_low >= 0.0 &&
              d.target_low < d.target_high && d.target_high <= 1.0))
            return "the target-range line holds a low and a higher high within 0..1";
    } else if (key == "class") {
        int unit = -1;
        prep_class c;
        // The unit must equal the number of classes already stored, so the third class line has to
        // say 2; this keeps classes[k] the class of output unit k. The row counts may be left out
        // and then stay 0.
        if (!(w.size() >= 3 && to_int(w[1], unit) && unit == static_cast<int>(d.classes.size()) &&
              (w.size() < 4 || to_int(w[3], c.training)) && (w.size() < 5 || to_int(w[4], c.held_out))))
            return "a class line holds the next unit number (from 0), a name and its row counts";
        c.name = w[2];
        // Settings come next: only lines of exactly two words reach read_setting, and an unknown
        // key with another number of words is passed over.
        d.classes.push_back(c);
    } else if (w.size() == 2 && !read_setting(key, w[1], d, g)) {
        return "a value that cannot be read";
    }
    return nullptr;
}

// What the whole file lacks; null when nothing.
const char* lacking(const prep_description& d, const prep_reading& g)
{
    // Also the case of a file that holds only comments and blank lines.
    if (!g.header)
        return "empty: not a description that netprep wrote";
    if (d.inputs.empty())
        return "no input lines";
    // Target lines make it a numeric description, which needs no label line and is content with a
    // single output.
    if (!d.targets.empty()) {
        if (!d.classes.empty())
            return "both class lines and target lines";
        if (g.declared_outputs >= 0 && g.declared_outputs != static_cast<int>(d.targets.size()))
            return "the target lines are not as many as \"outputs\" says";
        return nullptr;
    }
    if (!g.label)
        return "no label line";
    if (d.classes.size() < 2)
        return "fewer than two class lines";
    if (g.declared_inputs >= 0 && g.declared_inputs != static_cast<int>(d.inputs.size()))
        return "the input lines are not as many as \"inputs\" says";
    if (g.declared_outputs >= 0 && g.declared_outputs != static_cast<int>(d.classes.size()))
        return "the class lines are not as many as \"outputs\" says";
    return nullptr;
}

}  // namespace

// On false, d may hold whatever was read before the fault. On success message is left as the
// caller passed it.
bool read_prep_file(std::FILE* file, prep_description& d, std::string& message)
{
    // Starts from the defaults, so nothing of an earlier description remains and settings the file
    // leaves out have known values.
    d = prep_description{};
    std::string line;
    int number = 0;
    prep_reading g;
    // Captures number by reference, so the message names the line being read; comments and blank
    // lines are counted as well.
    auto fail = [&](const char* what) {
        message = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (read_line(file, line)) {
        ++number;
        const line_words lw = split_line(line);
        if (lw.broken)
            return fail("a quoted name without its end, or a \\ that is no escape");
        // Comment lines have been split too, so a word in one that opens with a double quote must
        // also close it. An empty quoted first word is no danger to w[0][0], which then gives the
        // terminating zero.
        const std::vector<std::string>& w = lw.words;
        if (w.empty() || w[0][0] == '#')
            continue;
        if (!g.header) {
            if (w[0] != "netprep" || w.size() != 2 || w[1] != "1")
                return fail("not a description that netprep wrote (it begins with \"netprep 1\")");
            g.header = true;
            continue;
        }
        if (const char* wrong = take_line(w, d, g))
            return fail(wrong);
    }
    // A read error is the caller's to report; the message stays empty.
    if (std::ferror(file) != 0) {
        message.clear();
        return false;
    }
    // These faults belong to the file as a whole, so their messages carry no line number.
    if (const char* lacks = lacking(d, g)) {
        message = lacks;
        return false;
    }
    return true;
}

prep_description read_prep_file_or_stop(const std::string& name, const std::string& open_note)
{
    const char* p = program_name().c_str();
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (f == nullptr) {
        std::fprintf(stderr, "%s: can't open file %s%s\n", p, name.c_str(), open_note.c_str());
        std::exit(1);
    }
    prep_description d;
    std::string message;
    const bool ok = read_prep_file(f, d, message);
    // Asked before fclose, after which the stream may not be used. A read error can cut a line
    // short and make it look malformed; in that case the read error is reported instead of the
    // line's message.
    const bool read_failed = std::ferror(f) != 0;
    std::fclose(f);
    if (!ok && (read_failed || message.empty()))
        stop_on_file("read", name);
    if (!ok) {
        std::fprintf(stderr, "%s: %s: %s\n", p, name.c_str(), message.c_str());
        std::exit(1);
    }
    return d;
}

// With bounds 10 and 20 and the range 0.1 to 0.9, y = 15 gives 0.1 + 0.5 * 0.8 = 0.5. Values
// outside the bounds are not held: y = 25 gives 1.3.
double scale_target(double y, const prep_target& t, const prep_description& d)
{
    // Equal bounds would make the division below 0 / 0 or worse, so a constant target gets the
    // middle of the range.
    if (!(t.maximum > t.minimum))
        return (d.target_low + d.target_high) / 2;
    return d.target_low + (y - t.minimum) / (t.maximum - t.minimum) * (d.target_high - d.target_low);
}

// The inverse of scale_target: with bounds 10 and 20 and the range 0.1 to 0.9, o = 0.3 gives 10 +
// 0.25 * 10 = 12.5. An output beyond the range gives a value beyond the bounds, and a constant
// target gives its minimum whatever o is. target_low and target_high must differ.
double unscale_target(double o, const prep_target& t, const prep_description& d)
{
    return t.minimum + (o - d.target_low) / (d.target_high - d.target_low) * (t.maximum - t.minimum);
}
