#include "sweep_dir.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "folds.h"
#include "gather.h"
#include "job_log.h"
#include "network.h"
#include "output_file.h"
#include "program_name.h"
#include "shell_word.h"
#include "start_weights.h"
#include "sweep_files.h"
#include "weight_file.h"
#include "whole_file.h"

namespace {

// ---------------------------------------------------------------------------
// The sweep's directory as a previous start left it.

std::string start_afresh_hint(const std::string& sweep_dir)
{
    return "; give the same options to go on with it, another sweep directory with -o, or remove it (rm -r " +
           shell_word(sweep_dir) + ") to start afresh";
}

// Stops unless the copy in the sweep's directory, where there is one,
// holds the bytes of the file given.
void check_copy(const std::string& sweep_dir, const std::string& given, const std::string& copy)
{
    const std::string copy_name = in_dir(sweep_dir, copy);
    if (!file_exists(copy_name))
        return;
    const int same = same_file_contents(copy_name, given);
    if (same < 0)
        stop_with("can't read file " + copy_name + " or " + given + ": " + std::strerror(errno));
    if (same == 0)
        stop_with(sweep_dir + " was made from other patterns: " + copy_name + " is not the same as " + given +
                  start_afresh_hint(sweep_dir));
}

}  // namespace

// How many jobs of the stage's log ended well; stops when the log is of
// other jobs.
int finished_in_log(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                    bool final)
{
    std::map<int, job_log_entry> log;
    const std::string log_name = in_dir(sweep_dir, stage_log(final));
    if (!read_job_log(log_name, log))
        stop_on_file_error("read", log_name);
    int finished = 0;
    for (const auto& [seq, entry] : log) {
        const bool ours = seq <= static_cast<int>(jobs.size()) &&
                          entry.command == job_command(s, jobs[static_cast<std::size_t>(seq - 1)], final);
        if (!ours)
            stop_with(log_name + " is the log of other jobs (job " + std::to_string(seq) +
                      " there: " + in_quotes(entry.command) + ")" + start_afresh_hint(sweep_dir));
        if (job_succeeded(entry))
            ++finished;
    }
    return finished;
}

sweep_state examine_sweep_dir(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                              const sweep_options& o)
{
    sweep_state state;
    struct stat st;
    if (stat(sweep_dir.c_str(), &st) != 0) {
        if (errno != ENOENT)
            stop_with("can't look at " + sweep_dir + ": " + std::strerror(errno));
        return state;
    }
    if (!S_ISDIR(st.st_mode))
        stop_with(sweep_dir + " is not a directory");
    const std::string record_name = in_dir(sweep_dir, SWEEP_SETTINGS);
    if (!file_exists(record_name)) {
        // Nothing but a lock file (of a start that stopped at once) is a
        // sweep not yet begun.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(sweep_dir, ec))
            if (e.path().filename() != SWEEP_LOCK)
                stop_with(sweep_dir + " holds files, but no sweep (it has no " + SWEEP_SETTINGS +
                          "): give an empty or new directory with -o");
        if (ec)
            stop_with("can't look at " + sweep_dir + ": " + ec.message());
        return state;
    }
    const std::string record = read_file_or_stop(record_name);
    state.settings_there = true;
    std::string there, here;
    if (settings_differ(record, settings_text(s), there, here))
        stop_with(sweep_dir + " holds a sweep of other settings (" + (there.empty() ? "nothing" : in_quotes(there)) +
                  " there, " + (here.empty() ? "nothing" : in_quotes(here)) + " here)" + start_afresh_hint(sweep_dir));
    check_copy(sweep_dir, o.training, SWEEP_TRAINING);
    if (s.folds == 0)
        check_copy(sweep_dir, o.validation, SWEEP_VALIDATION);
    state.finished = finished_in_log(sweep_dir, s, jobs, false);
    return state;
}

// ---------------------------------------------------------------------------
// Writing the jobs.

namespace {

std::string start_weights_text(const sweep_settings& s, const sweep_job& j)
{
    network n;
    n.ninputs = static_cast<int16_t>(s.ninputs);
    n.nhidden = static_cast<int16_t>(j.setting.hidden);
    n.noutputs = static_cast<int16_t>(s.noutputs);
    make_start_weights(n, static_cast<uint64_t>(j.seed), 0.0f);
    // The weight writer writes to a stream: a memory stream gives its text.
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    if (f == nullptr)
        out_of_memory();
    const bool written = write_weight_file(f, n);
    std::fclose(f);
    std::string text(buf, size);
    std::free(buf);
    free_start_weights(n);
    if (!written)
        out_of_memory();
    return text;
}

// The folds of the sweep's copy of the training patterns: their sizes in
// s, their files written (once: files that hold them already are left).
void write_folds(const std::string& sweep_dir, sweep_settings& s)
{
    const std::string training = in_dir(sweep_dir, SWEEP_TRAINING);
    pattern_set p;
    if (!parse_patterns(read_file_or_stop(training), s.ninputs, s.noutputs, s.training, p))
        stop_with(training + ": fewer than the " + std::to_string(s.training) + " patterns it held");
    const std::vector<int> fold = s.numeric ? fold_of_patterns_unstratified(p.count, s.folds, FOLD_SEED)
                                            : fold_of_patterns(p, s.folds, FOLD_SEED);
    make_directory(in_dir(sweep_dir, SWEEP_FOLDS));
    s.fold_sizes.assign(static_cast<std::size_t>(s.folds), 0);
    for (const int f : fold)
        ++s.fold_sizes[static_cast<std::size_t>(f)];
    for (int f = 1; f <= s.folds; ++f) {
        write_file(in_dir(sweep_dir, fold_file(f)), fold_text(p, fold, f - 1, true), true);
        write_file(in_dir(sweep_dir, fold_training_file(f)), fold_text(p, fold, f - 1, false), true);
    }
}

}  // namespace

// The jobs' directories, run files and start weights in group (jobs or
// final), and the group's names.txt and jobs.txt.
void write_job_files(const std::string& sweep_dir, const std::string& records, const sweep_settings& s,
                     const std::vector<sweep_job>& jobs, bool final)
{
    std::string names, commands;
    // One seed's start weights serve every job of its hidden size.
    std::map<std::pair<int, int>, std::string> weights;
    for (const sweep_job& j : jobs) {
        const std::string dir = job_dir(sweep_dir, j, final);
        make_directory(dir);
        // Made again at every start, so a job cut short while they were
        // written has them whole; nothing that holds them already is
        // touched. They can always be made again: not synced.
        write_file(in_dir(dir, JOB_RUN), job_run_text(s, j, final), false);
        auto w = weights.find({j.setting.hidden, j.seed});
        if (w == weights.end())
            w = weights.emplace(std::make_pair(j.setting.hidden, j.seed), start_weights_text(s, j)).first;
        write_file(in_dir(dir, JOB_START), w->second, false);
        names += job_name_line(j) + "\n";
        commands += job_command(s, j, final) + "\n";
    }
    write_file(in_dir(records, SWEEP_JOB_NAMES), names, true);
    write_file(in_dir(records, SWEEP_JOB_LIST), commands, true);
}

void write_jobs(const std::string& sweep_dir, sweep_settings& s, const std::vector<sweep_job>& jobs,
                const sweep_options& o)
{
    // The record first: a directory with it is a sweep of these settings
    // however far the rest got.
    write_file(in_dir(sweep_dir, SWEEP_SETTINGS), settings_text(s), true);
    copy_file(o.training, in_dir(sweep_dir, SWEEP_TRAINING));
    if (s.folds > 0)
        write_folds(sweep_dir, s);
    else
        copy_file(o.validation, in_dir(sweep_dir, SWEEP_VALIDATION));
    make_directory(in_dir(sweep_dir, SWEEP_JOBS));
    write_job_files(sweep_dir, sweep_dir, s, jobs, false);
}

// The fold sizes of a sweep whose folds are written (for -c, which
// writes nothing before it collects).
void read_fold_sizes(const std::string& sweep_dir, sweep_settings& s)
{
    s.fold_sizes.clear();
    for (int f = 1; f <= s.folds; ++f) {
        const std::string name = in_dir(sweep_dir, fold_file(f));
        s.fold_sizes.push_back(count_pattern_file(name, s.ninputs, s.noutputs));
    }
}

// The held-out patterns, read now that the choice is made: counted, and
// copied into the sweep's directory (or found the same as its copy).
void take_held_out(const std::string& sweep_dir, sweep_settings& s, const sweep_options& o)
{
    s.held_out = count_pattern_file(o.held_out, s.ninputs, s.noutputs);
    check_copy(sweep_dir, o.held_out, SWEEP_HELD_OUT);
    copy_file(o.held_out, in_dir(sweep_dir, SWEEP_HELD_OUT));
}
