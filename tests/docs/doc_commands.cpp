/*
 * Runs the shell commands written in a Markdown document and reports which ran, which were skipped
 * and what failed. scan_markdown splits the text into fenced blocks, links and faults, and a fault
 * ends the work before anything is run. Otherwise run_in_scratch joins the commands of the sh
 * blocks, cut up by commands_of and filtered by skip_reason, into one bash script in a scratch
 * directory. The script leaves its progress and outputs in files there, which are read back before
 * the directory is removed.
 */
#include "doc_commands.h"

#include <cctype>
#include <filesystem>
#include <regex>
#include <sstream>
#include <unistd.h>

#include "run_program.h"

namespace fs = std::filesystem;

namespace {

std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A fence: up to three blanks, then three or more backticks or tildes.
bool opens_fence(const std::string& line, std::string& fence, std::string& info)
{
    // Stops after three blanks, so a line indented by four has a blank at i and is not a fence.
    std::size_t i = 0;
    while (i < line.size() && i < 3 && line[i] == ' ')
        ++i;
    if (i >= line.size() || (line[i] != '`' && line[i] != '~'))
        return false;
    const char c = line[i];
    std::size_t j = i;
    while (j < line.size() && line[j] == c)
        ++j;
    if (j - i < 3)
        return false;
    // The whole run is kept, not just its character, because the closing fence must be at least as
    // long.
    fence = line.substr(i, j - i);
    const std::string rest = trim(line.substr(j));
    // Only the first word counts as the mark: "sh title" gives sh.
    info = rest.substr(0, rest.find_first_of(" \t"));
    return true;
}

// The line must hold nothing but the fence's character, at least as many as opened it. Three
// backticks therefore do not close a fence of four, which lets a block show a fence.
bool closes_fence(const std::string& line, const std::string& fence)
{
    const std::string t = trim(line);
    std::size_t run = 0;
    while (run < t.size() && t[run] == fence[0])
        ++run;
    return run == t.size() && run >= fence.size() && line.find_first_not_of(' ') <= 3;
}

// Links of a line of prose: Markdown's [text](target) and HTML's src= and
// href=; only those into the tree.
void collect_links(const std::string& line, std::vector<std::string>& links)
{
    // Group 1 is the Markdown target, with an optional quoted title after it; group 4 is the HTML
    // one. A new group in front would shift both numbers.
    static const std::regex LINK(R"(\]\(([^)\s]+)(\s+"[^"]*")?\)|(src|href)="([^"]+)\")");
    for (std::sregex_iterator m(line.begin(), line.end(), LINK), end; m != end; ++m) {
        std::string target = (*m)[1].matched ? (*m)[1].str() : (*m)[4].str();
        if (target.empty() || target[0] == '#' || target.find("://") != std::string::npos ||
            target.rfind("mailto:", 0) == 0)
            continue;
        // The part after # is cut, so docs/a.md#use is kept as docs/a.md.
        links.push_back(target.substr(0, target.find('#')));
    }
}

// The text without its comments: a # at the start of a word, outside
// quotes, to the end of its line.
std::string without_comments(const std::string& text)
{
    std::string out;
    char quote = 0;
    bool comment = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Ends a comment but not a quotation, so a # in a string over several lines is kept. The
        // newline always stays, and the line count with it.
        if (c == '\n') {
            comment = false;
            out += c;
            continue;
        }
        if (comment)
            continue;
        if (quote != 0) {
            // Only the same character closes a quotation: the apostrophe in "it's" opens nothing.
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(text[i - 1])))) {
            comment = true;
            continue;
        }
        out += c;
    }
    return out;
}

// How many compound statements a line opens less those it closes.
int compound_depth_change(const std::string& line)
{
    // Words end at blanks and at the shell's separators, so "done;" is found as done. A loop on
    // one line comes out at 0; "for f in a b; do" alone gives 1. do and then are not counted, as
    // they belong to a statement already counted.
    static const std::regex WORD(R"([^\s;&|()]+)");
    int change = 0;
    const std::string code = without_comments(line);
    for (std::sregex_iterator m(code.begin(), code.end(), WORD), end; m != end; ++m) {
        const std::string w = m->str();
        if (w == "for" || w == "while" || w == "until" || w == "if" || w == "case")
            ++change;
        else if (w == "done" || w == "fi" || w == "esac")
            --change;
    }
    return change;
}

bool found_on_path(const std::string& tool, const std::string& path_dirs)
{
    std::istringstream dirs(path_dirs);
    // An empty entry is passed over, although a shell would read it as the current directory.
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (!dir.empty() && access((dir + "/" + tool).c_str(), X_OK) == 0)
            return true;
    return false;
}

// A command that matches a rule is not run, for the rule's reason.
struct skip_rule {
    // Searched for anywhere in the command, so each pattern must bring its own word boundaries.
    std::regex pattern;
    const char* reason;
};

const std::vector<skip_rule>& skip_rules()
{
    // Compiled once, on the first call. The first rule that matches gives the reason, so order
    // matters where two could match. The leading group asks for the start of the text, a blank or
    // a separator: "cd x && cmake ." matches, "my-cmake ." does not.
    static const std::vector<skip_rule> rules = {
        {std::regex(R"((^|[\s;&|(])(sudo|apt|apt-get)\s)"), "installs Debian packages"},
        {std::regex(R"(scripts/(demo|test|fuzz|install-deps)\.sh)"),
         "installs packages, builds or tests the source tree itself (scripts/test.sh runs this test)"},
        {std::regex(R"((^|[\s;&|(])(cmake|ctest|cpack)(\s|\)|$))"),
         "builds, installs or packages the source tree: minutes of work, which scripts/test.sh does"},
        {std::regex(R"((^|[\s;&|(])man\s)"), "shows a manual page in a pager; tests/install renders every page"},
    };
    return rules;
}

// A command that needs a tool the project installs only on request.
struct tool_rule {
    // The pattern may name something other than the tool: a script matches, and the program it
    // needs is looked for.
    std::regex pattern;
    const char* tool;
    const char* installed_by;
};

const std::vector<tool_rule>& tool_rules()
{
    static const std::vector<tool_rule> rules = {
        {std::regex(R"(scripts/plot-error\.sh)"), "gnuplot", "scripts/install-deps.sh"},
        {std::regex(R"((^|[\s;&|(])rsvg-convert\s)"), "rsvg-convert", "Debian's librsvg2-bin"},
    };
    return rules;
}

std::string last_lines(const std::string& text, std::size_t count)
{
    std::size_t pos = text.size();
    // One turn more than count, because the first newline found from the end is the one that
    // closes the last line. With count 2, "a\nb\nc\n" gives "b\nc\n"; a text with fewer lines is
    // returned whole.
    for (std::size_t n = 0; n <= count && pos > 0; ++n) {
        pos = text.rfind('\n', pos - 1);
        if (pos == std::string::npos)
            return text;
    }
    return text.substr(pos + 1);
}

// A word of text as a shell takes it whole.
std::string shell_quoted(const std::string& text)
{
    // Within single quotes only the quote itself is special. It is written by closing, adding an
    // escaped quote and opening again: it's becomes 'it'\''s'.
    std::string q = "'";
    for (const char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

// One pass over the lines, each read either as part of a block or as prose. Faults are gathered
// rather than ending the scan, so one run reports them all.
markdown_scan scan_markdown(const std::string& text)
{
    markdown_scan s;
    std::istringstream in(text);
    bool in_block = false;
    // The start of the text counts as a blank line, so an indented first line is reported too.
    bool after_blank = true;
    std::string fence;
    code_block block;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        if (in_block) {
            if (closes_fence(line, fence)) {
                s.blocks.push_back(block);
                in_block = false;
                after_blank = false;
            } else {
                block.lines.push_back(line);
            }
            continue;
        }
        std::string info;
        if (opens_fence(line, fence, info)) {
            // The block is opened even so; otherwise its closing fence would be taken for an
            // opening one and the rest of the text read the wrong way round.
            if (info.empty())
                s.faults.push_back("line " + std::to_string(n) +
                                   ": a fence without a mark (sh for commands, text for output)");
            block = code_block{n, info, {}};
            in_block = true;
            continue;
        }
        // Inline code may name a <pre> and hold text like links.
        static const std::regex CODE("`[^`]*`");
        static const std::regex PRE("<pre[\\s>]", std::regex::icase);
        const std::string prose = std::regex_replace(line, CODE, "");
        if (std::regex_search(prose, PRE))
            s.faults.push_back("line " + std::to_string(n) + ": a <pre> element (commands go in an sh block)");
        const bool blank = trim(line).empty();
        // Only after a blank line: an indented line right under text continues that text and is no
        // code block.
        if (after_blank && !blank && (line.rfind("    ", 0) == 0 || line[0] == '\t'))
            s.faults.push_back("line " + std::to_string(n) +
                               ": an indented block (fence it: sh for commands, text for output)");
        collect_links(prose, s.links);
        after_blank = blank;
    }
    // The unfinished block is not in s.blocks; block.line still tells where it began.
    if (in_block)
        s.faults.push_back("line " + std::to_string(block.line) + ": a fence that is never closed");
    return s;
}

// Collects lines into one command until the last line neither ends in a backslash nor leaves a
// compound statement open. The lines "for f in a b; do", "echo $f" and "done" bring depth to 1, 1
// and 0, so they form one command.
std::vector<doc_command> commands_of(const code_block& b)
{
    std::vector<doc_command> commands;
    doc_command current;
    bool open = false;
    int depth = 0;
    for (std::size_t i = 0; i < b.lines.size(); ++i) {
        const std::string& line = b.lines[i];
        if (!open) {
            const std::string t = trim(line);
            // Blank and comment lines are dropped only between commands; inside one they stay part
            // of its text.
            if (t.empty() || t[0] == '#')
                continue;
            // b.line is the fence's line: with the fence at 10, the block's first line (i = 0) is
            // 11.
            current = doc_command{b.line + 1 + static_cast<int>(i), line};
            open = true;
        } else {
            current.text += "\n" + line;
        }
        depth += compound_depth_change(line);
        // Comments go first, since a backslash at the end of a comment does not continue the line.
        const std::string code = trim(without_comments(line));
        const bool continued = !code.empty() && code.back() == '\\';
        if (!continued && depth <= 0) {
            commands.push_back(current);
            open = false;
            depth = 0;
        }
    }
    // A command the block leaves open is still handed on, so that it is run or reported and not
    // silently lost.
    if (open)
        commands.push_back(current);
    return commands;
}

// An empty result means the command is to be run. Comments are removed first, so that a tool named
// only in a remark skips nothing.
std::string skip_reason(const std::string& command, const std::string& path_dirs)
{
    const std::string code = without_comments(command);
    for (const skip_rule& r : skip_rules())
        if (std::regex_search(code, r.pattern))
            return r.reason;
    // wtbox runs only with its keys redirected: from a pipe or a file.
    static const std::regex WTBOX(R"((^|[\s;&|(/])wtbox(\s|$))");
    // A pipe into wtbox, with or without a path before the name, supplies the keys; so does any <
    // in the command. "build/wtbox" alone is skipped.
    static const std::regex PIPED_WTBOX(R"(\|\s*(\S*/)?wtbox(\s|$))");
    if (std::regex_search(code, WTBOX) && !std::regex_search(code, PIPED_WTBOX) && code.find('<') == std::string::npos)
        return "opens a window and waits for a person's keys (wtbox runs here only with its keys redirected)";
    // Last, so a tool is looked for only when no other reason applies.
    for (const tool_rule& r : tool_rules())
        if (std::regex_search(code, r.pattern) && !found_on_path(r.tool, path_dirs))
            return std::string("needs ") + r.tool + ", which is not installed (" + r.installed_by + ")";
    return "";
}

namespace {

// The commands of scan, run in the scratch directory scratch.
void run_in_scratch(const markdown_scan& scan, const std::string& shown_name, const std::string& source_dir,
                    const std::string& build_dir, const std::string& path, const std::string& scratch, doc_run& result)
{
    // The script runs every command in one shell, so that a cd or an export
    // holds for the rest of its block; it notes the command it is at, and
    // stops at the first that fails (set -e, and the status of an && list).
    const std::string top = scratch + "/tree";
    fs::create_directories(fs::path(top) / "build");
    // These are copies, which commands may change; the build directory is only linked and stays
    // shared.
    for (const char* part : {"examples", "scripts", "docs"})
        fs::copy(fs::path(source_dir) / part, fs::path(top) / part, fs::copy_options::recursive);
    fs::create_directory_symlink(build_dir, fs::path(top) / "build" / "release");
    fs::create_directories(fs::path(scratch) / "home");

    std::vector<doc_command> run;
    // pipefail makes a pipe fail when any part of it does, and without the display variables a
    // program finds no screen to open a window on.
    std::string script = "set -e -o pipefail\nunset DISPLAY WAYLAND_DISPLAY\n";
    script +=
        "top=" + shell_quoted(top) + "\nstep() { printf '%s\\n' \"$1\" >" + shell_quoted(scratch + "/step") + "; }\n";
    for (const code_block& b : scan.blocks) {
        if (b.mark != "sh")
            continue;
        // Every block starts at the top of the tree whatever cd came before, while variables set
        // in earlier blocks remain, as the shell is the same.
        script += "cd \"$top\"\n";
        bool skipping = false;  // the rest of the block is left out
        for (const doc_command& c : commands_of(b)) {
            const std::string where = shown_name + ":" + std::to_string(c.line) + ": " + c.text;
            const std::string reason = skip_reason(c.text, path);
            if (!reason.empty() || skipping) {
                result.skipped.push_back(
                    where + " (" + (reason.empty() ? "after a command skipped before it in its block" : reason) + ")");
                // Later commands of a block may need what the skipped one would have made, so they
                // are left out with it.
                skipping = true;
                continue;
            }
            // run.size() is read before the push_back below, so step i, output-i and run[i] are
            // the same command. Braces keep it in the current shell, where a subshell would lose
            // its cd. The status is tested because set -e lets "false && true" pass.
            script += "step " + std::to_string(run.size()) + "\n{ " + c.text + "\n} >" +
                      shell_quoted(scratch + "/output-" + std::to_string(run.size())) +
                      " 2>&1\ns=$?; [ $s -eq 0 ] || exit $s\n";
            run.push_back(c);
        }
    }
    script += "step end\n";
    write_text_file(scratch + "/commands.sh", script);

    // HOME in the scratch directory: nothing a command does reaches the
    // user's own files.
    const program_run r = run_program("/bin/bash", {scratch + "/commands.sh"}, scratch, "",
                                      {{"PATH", path}, {"HOME", scratch + "/home"}});
    const std::string step = read_text_file(scratch + "/step");
    const std::string reached = step.substr(0, step.find('\n'));
    // The step file holds the last command started. At 2, commands 0 and 1 had finished and 2 is
    // the one that stopped; "end" means all had finished, an empty text that none was started.
    const std::size_t finished = reached == "end" ? run.size() : reached.empty() ? 0 : std::stoul(reached);
    for (std::size_t i = 0; i < finished && i < run.size(); ++i)
        result.outputs.push_back({run[i], read_text_file(scratch + "/output-" + std::to_string(i))});
    // Both are needed: a command that says "exit 0" ends the script with status 0 before its end.
    if (r.status == 0 && reached == "end") {
        result.ok = true;
        result.ran = static_cast<int>(run.size());
    } else {
        std::string what = "the commands stopped before their end";
        if (!reached.empty() && reached != "end") {
            const doc_command& c = run.at(std::stoul(reached));
            result.ran = static_cast<int>(std::stoul(reached));
            what = shown_name + ":" + std::to_string(c.line) + ": " + c.text;
        }
        // finished is also the index of the command that stopped, so this is its own output, cut
        // to the last 40 lines.
        result.failure = what + "\nended with status " + std::to_string(r.status) + "; its output:\n" +
                         last_lines(read_text_file(scratch + "/output-" + std::to_string(finished)), 40) +
                         r.stdout_text + r.stderr_text;
    }
}

}  // namespace

// Document faults and failed commands both come back in failure; exceptions from the run are
// passed on after the clean-up.
doc_run run_doc_commands(const std::string& doc, const std::string& shown_name, const std::string& source_dir,
                         const std::string& build_dir, const std::string& program_dirs)
{
    doc_run result;
    const markdown_scan scan = scan_markdown(read_text_file(doc));
    if (!scan.faults.empty()) {
        for (const std::string& f : scan.faults)
            result.failure += shown_name + ": " + f + "\n";
        return result;
    }
    // The same search path serves the check for tools and the commands themselves, so both agree
    // on what is installed.
    const std::string path = path_with_first(program_dirs);

    const std::string scratch = make_scratch_dir();
    try {
        run_in_scratch(scan, shown_name, source_dir, build_dir, path, scratch, result);
    } catch (...) {
        // The directory is removed on this way out too. result holds the outputs as text, so
        // nothing in it depends on the files.
        remove_scratch_dir(scratch);
        throw;
    }
    remove_scratch_dir(scratch);
    return result;
}
