// The commands of the documentation, taken from its Markdown files and run
// as written.
//
// A Markdown file's code blocks are fenced, each with a mark: `sh` blocks
// hold commands, any other mark (`text`, `ini`, ...) output or file
// contents. A fence without a mark, an indented block or a <pre> element is
// a fault of the file: the commands in it would escape the test.
#pragma once

#include <string>
#include <vector>

struct code_block {
    int line = 0;                    // the opening fence's line, from 1
    std::string mark;                // the fence's info string, up to its first blank
    std::vector<std::string> lines;  // the lines between the fences
};

struct markdown_scan {
    std::vector<code_block> blocks;
    std::vector<std::string> faults;  // "line N: what"
    std::vector<std::string> links;   // relative link targets outside the blocks, without #anchor
};

markdown_scan scan_markdown(const std::string& text);

struct doc_command {
    int line = 0;      // its first line in the file
    std::string text;  // as the shell takes it: continued and compound lines joined
};

// The commands of an sh block: blank and comment lines left out, lines
// ending in a backslash joined with the next, and a for, while, until, if
// or case statement kept whole up to its done, fi or esac.
std::vector<doc_command> commands_of(const code_block& b);

// Why a command cannot run unattended in a copy of the tree, or "" when it
// can: the rules are in doc_commands.cpp. path_dirs is where tools are
// looked for (a colon-separated PATH).
std::string skip_reason(const std::string& command, const std::string& path_dirs);

struct command_output {
    doc_command command;
    std::string output;  // its standard output and error streams, as they came
};

struct doc_run {
    bool ok = false;
    int ran = 0;                          // commands run
    std::vector<command_output> outputs;  // each command that ran to its end, in order
    std::vector<std::string> skipped;     // "NAME:LINE: command (reason)"
    std::string failure;                  // what failed, with the command's output
};

// Runs the sh blocks of the Markdown file doc, in order, in a fresh copy of
// the source tree's examples/, scripts/ and docs/, where build/release leads
// to build_dir; each block starts at the top of the copy. shown_name names
// the file in messages. program_dirs go before the PATH.
doc_run run_doc_commands(const std::string& doc, const std::string& shown_name, const std::string& source_dir,
                         const std::string& build_dir, const std::string& program_dirs);
