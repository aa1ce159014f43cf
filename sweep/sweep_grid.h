// A sweep's grid: the values of each setting, the jobs they make in a
// fixed order, each job's name, run file and command, and the record of the
// settings that tells one sweep from another.
#pragma once

#include <string>
#include <vector>

// The weight-change rules and errors nettrain takes (-r, -x), the first of
// each its default.
constexpr const char* RULES[] = {"bp", "adam", "rprop"};
constexpr const char* ERRORS[] = {"mse", "ce"};

struct sweep_settings {
    int ninputs = 0;
    int noutputs = 0;
    int training = 0;    // patterns of the training file
    int held_out = 0;    // patterns of the held-out file, once it is read (after the choice)
    int folds = 0;       // of the training patterns; 0: a validation file instead
    int validation = 0;  // patterns of the validation file (folds 0)
    // Patterns of each fold (folds of them): fold f is left out of job f.
    std::vector<int> fold_sizes;
    int niterations = 0;
    float error_goal = 0.0f;
    std::vector<std::string> rules;
    std::vector<std::string> errors;
    std::vector<float> etas;
    std::vector<float> alphas;
    std::vector<int> hidden;
    int seeds = 0;  // the start weights of seeds 1 .. seeds
    // Numeric targets (a prep.txt of targets): the folds are not dealt by
    // class, and the choice is by the mean squared error, not accuracy.
    bool numeric = false;
};

// A setting: what the choice is made between.
struct sweep_setting {
    std::string rule = "bp";
    std::string error = "mse";
    float eta = 0.0f;
    float alpha = 0.0f;
    int hidden = 0;
};

bool same_setting(const sweep_setting& a, const sweep_setting& b);

struct sweep_job {
    sweep_setting setting;
    int seed = 0;
    int fold = 0;      // 1 .. folds: the fold left out; 0: the validation file, or a final job
    std::string name;  // of its directory: letters, digits, '.', '-' and '+' only
};

// The files of a sweep's directory and of each job's.
constexpr const char* SWEEP_SETTINGS = "settings.txt";
constexpr const char* SWEEP_LOCK = "lock";
constexpr const char* SWEEP_TRAINING = "train.pat";
constexpr const char* SWEEP_VALIDATION = "validation.pat";
constexpr const char* SWEEP_HELD_OUT = "test.pat";
constexpr const char* SWEEP_FOLDS = "folds";
constexpr const char* SWEEP_JOBS = "jobs";
constexpr const char* SWEEP_FINAL = "final";
constexpr const char* SWEEP_JOB_LIST = "jobs.txt";
constexpr const char* SWEEP_JOB_LOG = "joblog";
constexpr const char* SWEEP_JOB_NAMES = "names.txt";
// The packs of a start (one nettrain --pack command a line) and their log.
constexpr const char* SWEEP_PACKS = "packs.txt";
constexpr const char* SWEEP_PACK_LOG = "packlog";
// A pack's job directories, sent to another machine as pack-N.tar, and
// back as pack-N.out.tar (N its line in packs.txt).
constexpr const char* SWEEP_PACK_ARCHIVE = "pack-";
constexpr const char* SWEEP_TABLE = "sweep.csv";
constexpr const char* SWEEP_SUMMARY = "summary.csv";
constexpr const char* SWEEP_FINAL_TABLE = "final.csv";
constexpr const char* SWEEP_PLOT = "sweep.png";
constexpr const char* SWEEP_PLOT_SCRIPT = "sweep.gp";
constexpr const char* SWEEP_BEST_RUN = "best.run";
constexpr const char* JOB_RUN = "job.run";
constexpr const char* JOB_START = "start.wts";
constexpr const char* JOB_MESSAGES = "stderr.txt";
// A packed job's exit status, written by nettrain --pack when it ends.
constexpr const char* JOB_STATUS = "status.txt";
// What nettrain writes in a job's directory, in the order of its steps
// (the test run's error file and weights, which it only repeats, go to
// /dev/null).
constexpr const char* JOB_OUTPUTS[] = {"err1.out", "train1.wts", "res1.out", "res2.out"};
constexpr const char* JOB_TRAINING_ERRORS = "err1.out";
constexpr const char* JOB_HELD_OUT_RESULTS = "res2.out";

// The shortest decimal text that strtof (and so nettrain's "%f") reads
// back as x.
std::string real_text(float x);

// The cross-validation jobs (or, with folds 0, those scored on the
// validation file): the rule outermost, then the error, eta, alpha, the
// hidden units, the seed and the fold, each in the order given.
std::vector<sweep_job> sweep_jobs(const sweep_settings& s);

// The final jobs of the chosen setting: one per seed, trained on all
// training patterns and scored on the held-out ones.
std::vector<sweep_job> final_jobs(const sweep_settings& s, const sweep_setting& chosen);

// The directory under the sweep's that holds the job's own: jobs or final.
const char* job_group(const sweep_job& j, bool final);

// The job's own directory, from where the sweep's directory is named.
std::string job_dir(const std::string& sweep_dir, const sweep_job& j, bool final);

// The pattern files, from the sweep's directory, that a job trains on and
// is scored on, and their patterns.
struct job_patterns {
    std::string train;
    int ntrain = 0;
    std::string score;
    int nscore = 0;
};
job_patterns patterns_of(const sweep_settings& s, const sweep_job& j, bool final);

// The name of fold f's file (its patterns) and of the file of the others,
// from the sweep's directory.
std::string fold_file(int f);
std::string fold_training_file(int f);

// A run file of a sweep, as netprep's train.run: training a network of
// hidden units at eta and alpha on p.train from the start weights, then
// one epoch of learning rate and momentum 0 on p.score, whose result file
// is the score (its error file and trained weights, the weights once more,
// to /dev/null). up leads from the run file's directory to the sweep's ("" or
// ending in '/'); the result and error files' names begin with prefix.
std::string sweep_run_text(const sweep_settings& s, const sweep_setting& c, const job_patterns& p,
                           const std::string& up, const std::string& start, const std::string& trained,
                           const std::string& prefix);

// The job's run file: sweep_run_text in the job's directory.
std::string job_run_text(const sweep_settings& s, const sweep_job& j, bool final);

// The shell command that runs the job named name in group (jobs or final)
// from the sweep's directory, at one thread, with nettrain's options of the
// rule and the error; with "{1}", "{2}" and "{3}" the template GNU parallel
// fills in from the columns of names.txt.
std::string job_command(const sweep_settings& s, const std::string& group, const std::string& name,
                        const std::string& rule, const std::string& error);
std::string job_command(const sweep_settings& s, const sweep_job& j, bool final);

// The line of names.txt for the job: its name, rule and error, by tabs.
std::string job_name_line(const sweep_job& j);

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
    bool final = false;        // the final jobs, not the cross-validation ones
    bool packs = false;        // the stage's packs.txt, a command a line, not its jobs
                               // (with other machines, each with its pack-N.tar)
};

// The files every job of a stage reads, sent once to each other machine.
std::vector<std::string> base_files(const sweep_settings& s, bool final);

// parallel's argument vector, to be run from the sweep's directory: the
// jobs' names, rules and errors from the group's names.txt fill the command
// template; the group's job log, which a later start resumes from (the jobs
// in it that ended well are skipped); with other machines, the base files
// sent to each once, every job's directory (its run file and start
// weights) with it and brought back with its outputs and messages, and all
// of them removed there afterwards.
std::vector<std::string> parallel_arguments(const sweep_settings& s, const parallel_plan& p);
