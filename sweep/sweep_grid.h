// A sweep's grid: the values of each setting, the jobs they make in a
// fixed order, each job's name, run file and command, and the record of the
// settings that tells one sweep from another.
#pragma once

#include <string>
#include <vector>

struct sweep_settings {
    int ninputs = 0;
    int noutputs = 0;
    int training = 0;  // patterns of the training file
    int held_out = 0;  // patterns of the held-out file
    int niterations = 0;
    float error_goal = 0.0f;
    std::vector<float> etas;
    std::vector<float> alphas;
    std::vector<int> hidden;
    int seeds = 0;  // the start weights of seeds 1 .. seeds
};

struct sweep_job {
    float eta = 0.0f;
    float alpha = 0.0f;
    int hidden = 0;
    int seed = 0;
    std::string name;  // of its directory: letters, digits, '.', '-' and '+' only
};

// The files of a sweep's directory and of each job's.
constexpr const char* SWEEP_SETTINGS = "settings.txt";
constexpr const char* SWEEP_TRAINING = "train.pat";
constexpr const char* SWEEP_HELD_OUT = "test.pat";
constexpr const char* SWEEP_JOBS = "jobs";
constexpr const char* SWEEP_JOB_LIST = "jobs.txt";
constexpr const char* SWEEP_JOB_LOG = "joblog";
constexpr const char* SWEEP_JOB_NAMES = "names.txt";
constexpr const char* SWEEP_TABLE = "sweep.csv";
constexpr const char* SWEEP_PLOT = "sweep.png";
constexpr const char* SWEEP_PLOT_SCRIPT = "sweep.gp";
constexpr const char* SWEEP_BEST_RUN = "best.run";
constexpr const char* JOB_RUN = "job.run";
constexpr const char* JOB_START = "start.wts";
constexpr const char* JOB_MESSAGES = "stderr.txt";
// What nettrain writes in a job's directory, in the order of its steps
// (the test run's error file and weights, which it only repeats, go to
// /dev/null).
constexpr const char* JOB_OUTPUTS[] = {"err1.out", "train1.wts", "res1.out", "res2.out"};
constexpr const char* JOB_TRAINING_ERRORS = "err1.out";
constexpr const char* JOB_HELD_OUT_RESULTS = "res2.out";

// The shortest decimal text that strtof (and so nettrain's "%f") reads
// back as x.
std::string real_text(float x);

// One job per combination: eta outermost, then alpha, the hidden units and
// the seed, each in the order given.
std::vector<sweep_job> sweep_jobs(const sweep_settings& s);

// A run file of a sweep, as netprep's train.run: training a network of
// hidden units at eta and alpha on the sweep's train.pat from the start
// weights, then one epoch of learning rate and momentum 0 on test.pat,
// whose result file is the held-out score (its error file and trained
// weights, the weights once more, to /dev/null). up leads from the run
// file's directory to the sweep's ("" or ending in '/'); the result and
// error files' names begin with prefix.
std::string sweep_run_text(const sweep_settings& s, int hidden, float eta, float alpha, const std::string& up,
                           const std::string& start, const std::string& trained, const std::string& prefix);

// The job's run file: sweep_run_text in the job's directory.
std::string job_run_text(const sweep_settings& s, const sweep_job& j);

// The shell command that runs the job named name from the sweep's
// directory, at one thread; with name "{}" the template GNU parallel fills
// in.
std::string job_command(const sweep_settings& s, const std::string& name);

// The record of the settings (settings.txt): two sweeps are the same sweep
// when their records are the same text.
std::string settings_text(const sweep_settings& s);

// The first line where two records differ, in each ("" where one has no
// such line); false when they are the same.
bool settings_differ(const std::string& there, const std::string& here, std::string& line_there,
                     std::string& line_here);

// The items of a comma-separated list, as they stand (an empty text gives
// none, a list such as "1,,2" an empty item).
std::vector<std::string> list_items(const std::string& text);

// How GNU parallel runs the jobs.
struct parallel_plan {
    long jobs_at_once = 0;     // -j; 0: parallel's own choice (each machine's processors)
    std::string sshloginfile;  // "": this machine only
    std::string workdir;       // the jobs' directory on the other machines, under the login's home
    bool progress = false;     // parallel's progress (on a terminal)
};

// parallel's argument vector, to be run from the sweep's directory: the
// jobs' names from names.txt fill the command template; the job log,
// which a later start resumes from (the jobs in it that ended well are
// skipped); with other machines, the patterns sent to each once, every
// job's run file and start weights with it, its outputs and messages
// brought back, and all of them removed there afterwards.
std::vector<std::string> parallel_arguments(const sweep_settings& s, const parallel_plan& p);
