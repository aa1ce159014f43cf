// GNU parallel's job log (--joblog): a header line, then one line per job
// that ended, tab-separated: Seq, Host, Starttime, JobRuntime, Send,
// Receive, Exitval, Signal, Command. A job run again (--resume-failed) has a
// line for each time; its last line tells.
#pragma once

#include <map>
#include <string>

struct job_log_entry {
    std::string host;
    std::string start;    // seconds since the epoch, as the log gives them
    std::string runtime;  // seconds, as the log gives them
    int exit_value = 0;
    int signal = 0;
    std::string command;
};

// True when the job ended by itself with status 0.
inline bool job_succeeded(const job_log_entry& e)
{
    return e.exit_value == 0 && e.signal == 0;
}

// The last line of each job by its number (from 1) in text; lines that
// are not whole (a log cut short) are passed over.
std::map<int, job_log_entry> parse_job_log(const std::string& text);

// A line of the log for a job that ran elsewhere than under parallel (a
// pack): its number, then the entry's fields as parallel writes them.
std::string job_log_line(int seq, const job_log_entry& e);

// The log's first line.
constexpr const char* JOB_LOG_HEADER = "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n";

// parse_job_log of the file; an empty map when there is none. False, with
// errno set, when the file exists but cannot be read.
bool read_job_log(const std::string& path, std::map<int, job_log_entry>& entries);

// The log's text with every blank of a Host field made '_': parallel reads
// that field as one word when it resumes, and stops on a log whose lines
// name a machine by a whole ssh command. The other fields are left as
// they are; text that needs no change is given back the same.
std::string job_log_for_resume(const std::string& text);
