/*
 * Runs a program in a directory and hands back its exit status and output as text, next to small
 * helpers for scratch directories, files and text. A run has two halves: starting spawns the child
 * with its standard streams redirected to hidden files in the directory, and waiting reaps it,
 * reads those files and deletes them. Both halves find the files only through the directory, so
 * they must be given the same one, and two runs at once need separate directories.
 */
#include "run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

std::string make_scratch_dir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "nettools-test-XXXXXX").string();
    // mkdtemp replaces the X's inside this buffer, so pattern holds the real name afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void remove_scratch_dir(const std::string& dir)
{
    // Filesystem errors go into ec and are dropped, so a failed cleanup does not throw.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void write_text_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_text_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool file_exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b".
std::vector<std::string> lines_of(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> words_of(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::map<std::string, std::string> tree_of(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    if (!fs::exists(dir))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        // Anything but a regular file is recorded by name alone: a directory sub becomes "<sub>".
        files[name] = e.is_regular_file() ? read_text_file(e.path().string()) : "<" + name + ">";
    }
    return files;
}

std::string path_with_first(const std::string& dirs)
{
    const char* path = std::getenv("PATH");
    return dirs + ":" + (path != nullptr ? path : "/usr/bin:/bin");
}

int start_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                  const std::string& stdin_bytes, const std::map<std::string, std::string>& extra_env,
                  const std::string& argv0)
{
    const std::string in_path = dir + "/.stdin";
    const std::string err_path = dir + "/.stderr";
    const std::string out_path = dir + "/.stdout";
    if (!stdin_bytes.empty())
        write_text_file(in_path, stdin_bytes);

    std::vector<std::string> argv_text{argv0.empty() ? program : argv0};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers go into argv_text's strings, which must not change until the spawn is done.
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        const std::string key = entry.substr(0, entry.find('='));
        // Inherited variables that extra_env also sets are left out, so the child sees each such
        // key once, with the new value.
        if (extra_env.count(key) == 0)
            env_text.push_back(entry);
    }
    for (const auto& [k, v] : extra_env)
        env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order added. The opens come before the chdir, so a
    // relative dir still resolves against the caller's directory.
    posix_spawn_file_actions_addopen(&actions, 0, stdin_bytes.empty() ? "/dev/null" : in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    pid_t pid = 0;
    // A path with a slash is made absolute because the child has changed directory by the time it
    // executes it. A bare name is not searched for in PATH by posix_spawn.
    const std::string path =
        program.find('/') == std::string::npos ? program : std::filesystem::absolute(program).string();
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program);
    return pid;
}

program_run wait_program(int pid, const std::string& dir)
{
    const std::string in_path = dir + "/.stdin";
    const std::string err_path = dir + "/.stderr";
    const std::string out_path = dir + "/.stdout";
    int wstatus = 0;
    // A wait interrupted by a signal returns -1 and is started again.
    while (waitpid(pid, &wstatus, 0) < 0) {
    }
    program_run r;
    // Death by a signal is reported as a shell does: SIGTERM, 15, gives 143.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.stderr_text = read_text_file(err_path);
    r.stdout_text = read_text_file(out_path);
    std::remove(err_path.c_str());
    std::remove(out_path.c_str());
    std::remove(in_path.c_str());
    return r;
}

program_run run_program(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                        const std::string& stdin_bytes, const std::map<std::string, std::string>& extra_env,
                        const std::string& argv0)
{
    return wait_program(start_program(program, args, dir, stdin_bytes, extra_env, argv0), dir);
}
