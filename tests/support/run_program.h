// Runs a built program as a user would, for end-to-end tests, and reads
// what it leaves.
#pragma once

#include <map>
#include <string>
#include <vector>

struct program_run {
    int status = -1;  // exit status, or 128 + signal number
    std::string stderr_text;
    std::string stdout_text;
};

// A fresh, empty directory for one test case; removed by remove_scratch_dir.
std::string make_scratch_dir();
void remove_scratch_dir(const std::string& dir);

void write_text_file(const std::string& path, const std::string& text);
std::string read_text_file(const std::string& path);
bool file_exists(const std::string& path);

// The lines of text, without their newlines.
std::vector<std::string> lines_of(const std::string& text);
// The words of text: its runs of non-blanks.
std::vector<std::string> words_of(const std::string& text);

// Every file under dir (names relative to it) with its contents, a
// directory as "<name>"; nothing when dir does not exist. Two calls compare
// what a program changed there.
std::map<std::string, std::string> tree_of(const std::string& dir);

// This process's PATH with dirs (colon-separated) searched first, for a
// program that must find built or stand-in programs before the system's.
std::string path_with_first(const std::string& dirs);

// Runs program with args in directory dir, with argv[0] = argv0 (the
// program's path when empty). Standard input comes from a file holding
// stdin_bytes (empty: /dev/null); extra_env adds or replaces variables.
program_run run_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                        const std::string& stdin_bytes = "", const std::map<std::string, std::string>& extra_env = {},
                        const std::string& argv0 = "");

// run_program in two halves, for a test that acts while the program runs:
// start_program returns the process id; its standard error goes to
// dir/.stderr as it is written. wait_program waits for it and gives what
// run_program gives.
int start_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  const std::string& stdin_bytes = "", const std::map<std::string, std::string>& extra_env = {},
                  const std::string& argv0 = "");
program_run wait_program(int pid, const std::string& dir);
