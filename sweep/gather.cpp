/*
 * Turns what a stage's jobs left on disk into one result row per job and three tallies.
 * gather_stage reads the job log once into a map and pairs each job's entry with its directory;
 * collect_job then fills the row or gives a reason, which last_message draws from the job's
 * messages when the log says it failed. Job i of the vector is number i + 1 in the log, so the
 * jobs must come in the order they had when the log was written.
 */
#include "gather.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "job_log.h"
#include "output_file.h"
#include "prep_file.h"
#include "program_name.h"
#include "score.h"
#include "sweep_files.h"
#include "text_write.h"
#include "whole_file.h"

namespace {

// Failed jobs named one by one, at most; the others are counted.
constexpr int MOST_FAILURES_NAMED = 20;

// The last line of a job's messages that holds anything, its progress
// lines (ended by a carriage return) counted as lines; what kept the file
// from being read, when that failed.
std::string last_message(const std::string& name, std::string& unreadable)
{
    std::string text;
    unreadable.clear();
    if (!read_whole_file(name, text)) {
        // A missing file is not called unreadable: the empty return makes collect_job say that
        // there are no messages.
        if (errno != ENOENT)
            unreadable = name + " is unreadable (" + std::strerror(errno) + ")";
        return "";
    }
    std::size_t end = text.size();
    while (end > 0) {
        // Works back from the end: in "a\nb\r" the first pass finds the '\r' at 3 and an empty
        // line after it, the second finds the '\n' at 1 and returns "b".
        std::size_t start = text.find_last_of("\r\n", end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(start, end - start);
        const std::size_t a = line.find_first_not_of(" \t");
        if (a != std::string::npos)
            return printable_text(line.substr(a, line.find_last_not_of(" \t") - a + 1));
        // start - 1 is the index of the line end just found, so the next search begins before it;
        // a start of 0 ends the loop.
        end = start == 0 ? 0 : start - 1;
    }
    return "";
}

// The row of a job that has run (it has a line in the log, or its
// results); false with why when it has none.
bool collect_job(const std::string& job_dir, const std::string& score_file, int nscore, const sweep_settings& s,
                 const job_log_entry* entry, job_result& r, std::string& why)
{
    r = job_result{};
    const std::string messages = in_dir(job_dir, JOB_MESSAGES);
    const std::string results = in_dir(job_dir, JOB_HELD_OUT_RESULTS);
    // Without a log entry the job is judged by its files alone.
    if (entry != nullptr && !job_succeeded(*entry)) {
        std::string unreadable;
        const std::string last = last_message(messages, unreadable);
        // The signal is looked at first, since a killed job's exit status may be 0 in the log.
        why = (entry->signal != 0 ? "killed by signal " + std::to_string(entry->signal)
                                  : "exit status " + std::to_string(entry->exit_value)) +
              (!unreadable.empty() ? ", " + unreadable
               : last.empty()      ? std::string(", no messages in ") + JOB_MESSAGES
                                   : ": " + last);
        return false;
    }
    std::string errors;
    const std::string errors_name = in_dir(job_dir, JOB_TRAINING_ERRORS);
    if (!read_whole_file(errors_name, errors)) {
        why = errno == ENOENT ? errors_name + " is missing"
                              : errors_name + " is unreadable (" + std::strerror(errno) + ")";
        return false;
    }
    if (!final_error_line(errors, r.iterations, r.train_mse)) {
        why = errors_name + " has no final line";
        return false;
    }
    score sc;
    // The count must match too, so that results cut short or made from other patterns give no
    // score.
    if (score_result_file(results, score_file, s.ninputs, s.noutputs, sc) != 0 || sc.npatterns != nscore) {
        why = "its results cannot be scored";
        return false;
    }
    // With 45 of 50 patterns correct this is 0.9.
    r.accuracy = static_cast<double>(sc.correct) / sc.npatterns;
    r.mse = sc.mean_squared_error;
    r.seconds = entry != nullptr ? entry->runtime : "";
    // Set last: a row left early by a failure above may already hold its iterations and training
    // error.
    r.finished = true;
    return true;
}

}  // namespace

std::string stage_log(bool final)
{
    return final ? std::string(SWEEP_FINAL) + "/" + SWEEP_JOB_LOG : SWEEP_JOB_LOG;
}

stage_results gather_stage(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                           bool final, bool logged)
{
    const char* p = program_name().c_str();
    std::map<int, job_log_entry> log;
    const std::string log_name = in_dir(sweep_dir, stage_log(final));
    // A log that does not exist is no error here: the map is then empty.
    if (!read_job_log(log_name, log))
        stop_on_file_error("read", log_name);
    stage_results g;
    g.results.resize(jobs.size());
    const char* kind = final ? "final job" : "job";
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const auto e = log.find(static_cast<int>(i) + 1);
        const std::string dir = job_dir(sweep_dir, jobs[i], final);
        const bool has_results = file_exists(in_dir(dir, JOB_HELD_OUT_RESULTS));
        // A job that failed before it wrote results still has its log line, so it goes on to be
        // counted as failed.
        if (e == log.end() && !has_results) {
            ++g.not_run;
            continue;
        }
        std::string why;
        bool ok = collect_job(dir, in_dir(sweep_dir, patterns_of(s, jobs[i], final).score),
                              patterns_of(s, jobs[i], final).nscore, s, e == log.end() ? nullptr : &e->second,
                              g.results[i], why);
        if (ok && logged && e == log.end()) {
            // Its files are there, but parallel did not record it: a
            // restart would run it again, and its run time is unknown.
            ok = false;
            // Clears the score already filled in, so that the failed job's row holds none.
            g.results[i] = job_result{};
            why = "it finished, but " + log_name + " has no line of it: the log could not be written";
        }
        if (ok) {
            ++g.finished;
            continue;
        }
        if (g.failed < MOST_FAILURES_NAMED)
            std::fprintf(stderr, "%s: %s %s failed (%s)\n", p, kind, jobs[i].name.c_str(), why.c_str());
        ++g.failed;
    }
    // Failures are counted after they are named, so with 23 of them the first 20 are named and
    // this line says 3 more.
    if (g.failed > MOST_FAILURES_NAMED)
        std::fprintf(stderr, "%s: and %ld more jobs failed (the %s of each says why)\n", p,
                     g.failed - MOST_FAILURES_NAMED, JOB_MESSAGES);
    return g;
}
