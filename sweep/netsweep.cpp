/*
 * Trains a network for each combination of learning rate, momentum factor, hidden size and seed,
 * then ranks the combinations by held-out accuracy. netsweep_main runs the stages in order:
 * options become settings, settings a list of jobs, the directory is checked against both, the
 * jobs are written and run through GNU parallel, and collect scores what they left. The sweep's
 * directory carries the state from one start to the next, its job log telling which jobs are done.
 * Job i of the vector is number i + 1 in that log, so the order of the jobs must not change
 * between starts.
 */
#include "netsweep.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "job_log.h"
#include "launch.h"
#include "matrix.h"
#include "network.h"
#include "option_value.h"
#include "output_file.h"
#include "pattern_file.h"
#include "prep_file.h"
#include "program_info.h"
#include "program_name.h"
#include "run_defaults.h"
#include "score.h"
#include "shell_word.h"
#include "signals.h"
#include "start_weights.h"
#include "sweep_grid.h"
#include "sweep_table.h"
#include "text_write.h"
#include "weight_file.h"

namespace {

// The learning rates of a sweep not given any: netprep's rule times these.
constexpr double DEFAULT_ETA_FACTORS[] = {0.25, 0.5, 1.0, 2.0, 4.0};
constexpr int DEFAULT_SEEDS = 3;
constexpr long MOST_SEEDS = 10000;
// 100 combinations of 10000 seeds make exactly this many jobs, which is still accepted.
constexpr long MOST_JOBS = 1000000;
constexpr long MOST_JOBS_AT_ONCE = 100000;
// Failed jobs named one by one, at most; the others are counted.
constexpr int MOST_FAILURES_NAMED = 20;
// Best combinations printed.
constexpr std::size_t BEST_ROWS = 5;

// Empty strings, empty lists and 0 mean that an option was not given. read_options leaves them so;
// sweep_settings_of then puts the default file names, sizes and sweep directory in place here,
// while the defaults of the lists and rules go into the settings only.
struct sweep_options {
    std::vector<float> etas;  // the lists given; empty: the default
    std::vector<float> alphas;
    std::vector<int> hidden;
    int seeds = DEFAULT_SEEDS;
    int niterations = 0;  // 0: the rule
    // A flag of its own because 0 is an error goal that may be given, so no value of error_goal
    // can stand for the rule.
    bool goal_given = false;
    float error_goal = 0.0f;
    long jobs_at_once = 0;  // 0: the processors (with -S: each machine's)
    std::string sshloginfile;
    std::string training;
    std::string held_out;
    int ninputs = 0;  // 0: from prep.txt
    int noutputs = 0;
    std::string sweep_dir;
    bool write_only = false;    // -n
    bool collect_only = false;  // -c
    std::string dir;
};

const option_help OPTIONS[] = {
    {"-eLIST", "learning rates, such as -e0.01,0.03,0.1 (default netprep's rule x 0.25 .. 4)"},
    {"-aLIST", "momentum factors (default 0.9)"},
    {"-hLIST", "hidden units (default netprep's rule)"},
    {"-sN", "start weights of the seeds 1 to N for each (default 3)"},
    {"-iN", "iterations of each training (default netprep's rule)"},
    {"-dF", "error goal of each training, as nettrain -d (default netprep's rule)"},
    {"-jN", "jobs at a time (default the processors; with -S each machine's)"},
    {"-SFILE", "run the jobs on the machines of an sshlogin file (parallel --sshloginfile)"},
    {"-tFILE", "training patterns (default dir/train.pat)"},
    {"-vFILE", "held-out patterns (default dir/test.pat)"},
    {"-lI,K", "I inputs and K outputs in the patterns (default from dir/prep.txt)"},
    {"-oDIR", "the sweep's directory (default dir/sweep)"},
    {"-n", "write the jobs (and jobs.txt for a batch scheduler), run none"},
    {"-c", "run no job: the table, the plot and the best of the jobs' files as they are"},
};

void usage(std::FILE* out, bool help)
{
    std::fprintf(out, "Usage:  %s [options] dir\n", program_name().c_str());
    std::fputs("   trains a network for every combination of the lists in dir/sweep, through GNU parallel,\n"
               "   and scores each on the held-out patterns: dir/sweep/sweep.csv, dir/sweep/sweep.png\n",
               out);
    print_option_list(out, OPTIONS, help, true);
}

std::string in_quotes(const std::string& s)
{
    std::string q(1, '"');
    return q.append(printable_text(s)).append(1, '"');
}

// ---------------------------------------------------------------------------
// The lists.

enum value_kind { VALUE_ETA, VALUE_ALPHA };

// A list of reals: each item a finite decimal number that is a float within
// the kind's range, none given twice.
std::vector<float> real_list(const char* arg, const std::string& text, value_kind kind)
{
    const std::string a = arg;
    const char* what = kind == VALUE_ETA ? "learning rates" : "momentum factors";
    const std::vector<std::string> items = list_items(text);
    if (items.empty())
        stop_with(a + ": no " + what + " after the letter (a list such as " + a.substr(0, 2) +
                  (kind == VALUE_ETA ? "0.01,0.03,0.1)" : "0.5,0.9)"));
    std::vector<float> values;
    for (const std::string& item : items) {
        if (item.empty())
            stop_with(a + ": an empty item in the list");
        double x = 0.0;
        if (!parse_real_number(item.c_str(), x))
            stop_with(a + ": " + in_quotes(item) + " is not a number");
        const float f = static_cast<float>(x);
        // Both the double and the float are tested: 1e-60 is above 0 but becomes 0 as a float, so
        // it is refused as a learning rate, while as a momentum factor it passes as 0. 1e39 is
        // beyond FLT_MAX and is refused for both.
        const bool in_range = kind == VALUE_ETA ? x > 0.0 && f > 0.0f && f <= FLT_MAX : x >= 0.0 && f <= FLT_MAX;
        if (!in_range)
            stop_with(a + ": the " + what +
                      (kind == VALUE_ETA ? " must be numbers above 0" : " must be numbers from 0 up") +
                      " (within single precision), not " + item);
        // Compared after the conversion, so that 0.1 and 0.100000001, which are the same float,
        // count as one value. Two equal values would train the same networks twice.
        if (std::find(values.begin(), values.end(), f) != values.end())
            stop_with(a + ": " + item + " is in the list twice");
        values.push_back(f);
    }
    return values;
}

std::vector<int> hidden_list(const char* arg, const std::string& text)
{
    const std::string a = arg;
    const std::vector<std::string> items = list_items(text);
    if (items.empty())
        stop_with(a + ": no hidden units after the letter (a list such as -h8,16,32)");
    std::vector<int> values;
    for (const std::string& item : items) {
        if (item.empty())
            stop_with(a + ": an empty item in the list");
        long v = 0;
        // The range is tested while the number is a long, before it is narrowed to int: 4294967304
        // is refused and not taken for 8.
        if (!parse_whole_number(item.c_str(), v) || v < 1 || v > MAX_BLOCK_ELEMENTS - 1)
            stop_with(a + ": the hidden units must be whole numbers from 1 to " +
                      std::to_string(MAX_BLOCK_ELEMENTS - 1) + ", not " + printable_text(item));
        if (std::find(values.begin(), values.end(), static_cast<int>(v)) != values.end())
            stop_with(a + ": " + item + " is in the list twice");
        values.push_back(static_cast<int>(v));
    }
    return values;
}

// The layer sizes -lI,K.
void read_sizes(const char* arg, sweep_options& o)
{
    // -l64,10 gives 64 inputs and 10 outputs. Nothing is stored before both pass, and since
    // neither can be 0, an ninputs of 0 afterwards still means that -l was not given.
    const std::vector<std::string> items = list_items(arg + 2);
    long i = 0, k = 0;
    if (items.size() != 2 || !parse_whole_number(items[0].c_str(), i) || !parse_whole_number(items[1].c_str(), k) ||
        i < 1 || i > MAX_BLOCK_ELEMENTS - 1 || k < 1 || k > MAX_BLOCK_ELEMENTS)
        stop_with(std::string(arg) + ": the sizes must be the inputs (1 to " + std::to_string(MAX_BLOCK_ELEMENTS - 1) +
                  ") and the outputs (1 to " + std::to_string(MAX_BLOCK_ELEMENTS) + "), such as -l64,10");
    o.ninputs = static_cast<int>(i);
    o.noutputs = static_cast<int>(k);
}

long whole_option(const char* arg, long lowest, long highest, const char* what)
{
    // The value begins right after the option letter, so -s5 is read as 5. The highest value also
    // guards the casts in read_options, which narrow some of the results to int.
    long v = 0;
    if (!parse_whole_number(arg + 2, v) || v < lowest || v > highest)
        stop_with(std::string(arg) + ": " + what + " must be a whole number from " + std::to_string(lowest) + " to " +
                  std::to_string(highest));
    return v;
}

std::string name_option(const char* arg, const char* what)
{
    // The name has to be joined to the letter: with "-o out" the program stops here, since
    // read_options never looks ahead to the next argument for a value.
    if (arg[2] == '\0')
        stop_with(std::string(arg) + ": " + what + " must follow the letter");
    return arg + 2;
}

// ---------------------------------------------------------------------------
// The input files.

// The layer sizes from prep.txt, when -l gave none.
void sizes_from_prep(sweep_options& o)
{
    const std::string name = in_dir(o.dir, "prep.txt");
    const prep_description d = read_prep_file_or_stop(
        name, ", which gives the numbers of inputs and outputs (or give them with -lNINPUTS,NOUTPUTS)");
    // One input for each entry of inputs and one output for each class: 64 entries and 10 classes
    // give what -l64,10 would.
    const long ninputs = static_cast<long>(d.inputs.size());
    const long noutputs = static_cast<long>(d.classes.size());
    // The same limits as in read_sizes, so that later stages can count on them whichever way the
    // sizes came.
    if (ninputs < 1 || ninputs > MAX_BLOCK_ELEMENTS - 1 || noutputs < 1 || noutputs > MAX_BLOCK_ELEMENTS)
        stop_with(name + ": " + std::to_string(ninputs) + " inputs and " + std::to_string(noutputs) +
                  " classes, more than nettrain takes");
    o.ninputs = static_cast<int>(ninputs);
    o.noutputs = static_cast<int>(noutputs);
}

// The patterns of a file, which must be whole patterns of the sizes.
int count_pattern_file(const std::string& name, int ninputs, int noutputs)
{
    std::FILE* f = std::fopen(name.c_str(), "r");
    if (f == nullptr)
        stop_on_file("open", name);
    const pattern_count c = count_patterns(f, ninputs, noutputs, MAX_BLOCK_ELEMENTS);
    std::fclose(f);
    if (c.failed)
        stop_on_file("read", name);
    const std::string layout =
        plural(ninputs, "input", "inputs") + ", " + plural(noutputs, "target", "targets") + " and a tag";
    // Refusing a file without patterns here is also what lets collect_job divide by the number of
    // held-out patterns later.
    if (c.patterns == 0)
        stop_with(name + ": no patterns of " + layout);
    if (c.patterns > MAX_BLOCK_ELEMENTS)
        stop_with(name + ": more than the " + std::to_string(MAX_BLOCK_ELEMENTS) + " patterns nettrain takes");
    // A rest that makes no whole pattern usually means that the sizes don't fit the file, hence
    // the question in the message.
    if (!c.whole)
        stop_with(name + ": its " + std::to_string(c.patterns) + " patterns of " + layout +
                  " are not all it holds: are the numbers of inputs and outputs right?");
    return c.patterns;
}

// True when the two files hold the same bytes; false also when either
// cannot be read.
bool same_contents(const std::string& a, const std::string& b)
{
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y)
        return false;
    char p[65536], q[65536];
    for (;;) {
        x.read(p, sizeof p);
        y.read(q, sizeof q);
        // The counts are compared first, so memcmp only looks at bytes that both reads have
        // filled.
        if (x.gcount() != y.gcount() || std::memcmp(p, q, static_cast<std::size_t>(x.gcount())) != 0)
            return false;
        // A short read ends the comparison, and the files are equal only if both came to their end
        // rather than to an error. Two files of exactly 65536 bytes go through a second round of 0
        // bytes to get here.
        if (x.gcount() < static_cast<std::streamsize>(sizeof p))
            return !x.bad() && !y.bad() && x.eof() && y.eof();
    }
}

bool read_whole_file(const std::string& name, std::string& text)
{
    std::ifstream in(name, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    // Only the bad bit of in counts: an empty file sets the fail bit of s, and comes back as an
    // empty text with true.
    return !in.bad();
}

bool exists(const std::string& name)
{
    // lstat looks at a link itself, so a symbolic link that points nowhere still counts as there.
    // When lstat fails for another reason than a missing name, the answer is false too.
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------
// The sweep's directory as a previous start left it.

struct sweep_state {
    // False for a directory that is missing or empty, the two cases of a new sweep.
    bool settings_there = false;
    // The entry of number seq belongs to jobs[seq - 1]; examine_sweep_dir stops the program at the
    // first one whose command is not that job's.
    std::map<int, job_log_entry> log;
    int finished = 0;  // jobs whose last line in the log says they ended well
};

std::string start_afresh_hint(const std::string& sweep_dir)
{
    return "; give the same options to go on with it, another sweep directory with -o, or remove it (rm -r " +
           shell_word(sweep_dir) + ") to start afresh";
}

sweep_state examine_sweep_dir(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                              const sweep_options& o)
{
    // Decides whether the directory may be used, before anything is written to it. A missing or
    // empty one is a new sweep. One with a record of settings is gone on with only if the
    // settings, the copies of the patterns and the logged commands agree with this start.
    // Otherwise the results of different sweeps could end up in one table.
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
    std::string record;
    if (!exists(record_name)) {
        std::error_code ec;
        // is_empty gives false on an error as well, so a directory that can't be read is refused
        // along with one that holds files.
        if (!std::filesystem::is_empty(sweep_dir, ec) || ec)
            stop_with(sweep_dir + " holds files, but no sweep (it has no " + SWEEP_SETTINGS +
                      "): give an empty or new directory with -o");
        return state;
    }
    if (!read_whole_file(record_name, record))
        stop_on_file("read", record_name);
    state.settings_there = true;
    std::string there, here;
    if (settings_differ(record, settings_text(s), there, here))
        stop_with(sweep_dir + " holds a sweep of other settings (" + (there.empty() ? "nothing" : in_quotes(there)) +
                  " there, " + (here.empty() ? "nothing" : in_quotes(here)) + " here)" + start_afresh_hint(sweep_dir));
    const std::pair<const std::string*, const char*> copies[] = {{&o.training, SWEEP_TRAINING},
                                                                 {&o.held_out, SWEEP_HELD_OUT}};
    // A copy that is not there is passed over: a start cut short just after the record was written
    // has not made it yet, and copy_file will.
    for (const auto& [given, copy] : copies) {
        const std::string copy_name = in_dir(sweep_dir, copy);
        if (exists(copy_name) && !same_contents(copy_name, *given))
            stop_with(sweep_dir + " was made from other patterns: " + copy_name + " is not the same as " + *given +
                      start_afresh_hint(sweep_dir));
    }
    const std::string log_name = in_dir(sweep_dir, SWEEP_JOB_LOG);
    if (!read_job_log(log_name, state.log))
        stop_on_file("read", log_name);
    // parse_job_log lets through numbers from 1 up only, so seq - 1 is a valid index once seq is
    // no larger than the number of jobs. With 15 jobs, an entry of number 16 fails the first half
    // of the test and jobs is not indexed.
    for (const auto& [seq, entry] : state.log) {
        const bool ours = seq <= static_cast<int>(jobs.size()) &&
                          entry.command == job_command(s, jobs[static_cast<std::size_t>(seq - 1)].name);
        if (!ours)
            stop_with(log_name + " is the log of other jobs (job " + std::to_string(seq) +
                      " there: " + in_quotes(entry.command) + ")" + start_afresh_hint(sweep_dir));
        // Counted by job, not by line, as the map holds one entry for each number: a job that
        // failed once and then succeeded adds one.
        if (job_succeeded(entry))
            ++state.finished;
    }
    return state;
}

// ---------------------------------------------------------------------------
// Writing the jobs.

// Writes text to name whole, unless name holds it already. synced: the
// file is on the disk before it is put in place.
void write_file(const std::string& name, const std::string& text, bool synced)
{
    // A file that has this text already is not opened for writing, so a start that repeats an
    // earlier one leaves it and its time as they are.
    std::string old;
    if (exists(name) && read_whole_file(name, old) && old == text)
        return;
    output_file out;
    std::FILE* f = begin_output_file(out, name);
    if (f == nullptr)
        stop_on_file("write", name);
    out.synced = synced;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (!finish_output_file(out) || !written)
        stop_on_file("write", name);
}

void copy_file(const std::string& from, const std::string& to)
{
    // The scoring reads the sweep's own copy of the held-out patterns, so a later change to the
    // user's file does not alter the results; the next start notices it in examine_sweep_dir.
    if (exists(to))
        return;  // the same bytes: examine_sweep_dir saw to that
    std::string text;
    if (!read_whole_file(from, text))
        stop_on_file("read", from);
    write_file(to, text, true);
}

void make_directory(const std::string& name)
{
    // create_directories makes missing parents too and reports no error for a directory that is
    // already there, so a repeated start passes through.
    std::error_code ec;
    std::filesystem::create_directories(name, ec);
    if (ec)
        stop_with("can't make the directory " + name + ": " + ec.message());
}

std::string start_weights_text(const sweep_settings& s, const sweep_job& j)
{
    // Gives the text of a weight file for one hidden size and one seed. The learning rate and the
    // momentum factor play no part in it, which is what allows write_jobs to share the text
    // between jobs.
    network n;
    // The casts keep 16 bits, so they rely on the limits that were checked when the sizes were
    // read.
    n.ninputs = static_cast<int16_t>(s.ninputs);
    n.nhidden = static_cast<int16_t>(j.hidden);
    n.noutputs = static_cast<int16_t>(s.noutputs);
    make_start_weights(n, static_cast<uint64_t>(j.seed), 0.0f);
    // The weight writer writes to a stream: a memory stream gives its text.
    char* buf = nullptr;
    std::size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    if (f == nullptr)
        out_of_memory();
    const bool written = write_weight_file(f, n);
    // buf and size are settled by the close, so the string is made after it and the buffer freed
    // after that.
    std::fclose(f);
    std::string text(buf, size);
    std::free(buf);
    free_start_weights(n);
    if (!written)
        out_of_memory();
    return text;
}

void write_jobs(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                const sweep_options& o)
{
    // Both lists, the names and the commands, are filled in the order of jobs, because the numbers
    // in the log are matched to that order later. They are written last, when the directories of
    // all the jobs they name are there.
    make_directory(sweep_dir);
    // The record first: a directory with it is a sweep of these settings
    // however far the rest got.
    write_file(in_dir(sweep_dir, SWEEP_SETTINGS), settings_text(s), true);
    copy_file(o.training, in_dir(sweep_dir, SWEEP_TRAINING));
    copy_file(o.held_out, in_dir(sweep_dir, SWEEP_HELD_OUT));
    const std::string jobs_dir = in_dir(sweep_dir, SWEEP_JOBS);
    make_directory(jobs_dir);
    std::string names, commands;
    // One seed's start weights serve every job of its hidden size.
    std::map<std::pair<int, int>, std::string> weights;
    for (const sweep_job& j : jobs) {
        const std::string job_dir = in_dir(jobs_dir, j.name);
        make_directory(job_dir);
        // Made again at every start, so a job cut short while they were
        // written has them whole; nothing that holds them already is
        // touched. They can always be made again: not synced.
        write_file(in_dir(job_dir, JOB_RUN), job_run_text(s, j), false);
        // The key is the hidden size and the seed: five learning rates, one momentum factor, one
        // hidden size and three seeds are 15 jobs, but only 3 texts have to be made.
        auto w = weights.find({j.hidden, j.seed});
        if (w == weights.end())
            w = weights.emplace(std::make_pair(j.hidden, j.seed), start_weights_text(s, j)).first;
        write_file(in_dir(job_dir, JOB_START), w->second, false);
        names += j.name + "\n";
        commands += job_command(s, j.name) + "\n";
    }
    write_file(in_dir(sweep_dir, SWEEP_JOB_NAMES), names, true);
    write_file(in_dir(sweep_dir, SWEEP_JOB_LIST), commands, true);
}

// ---------------------------------------------------------------------------
// Running the jobs.

// The signal that asked the sweep to stop, and parallel while it runs:
// the handler passes the signal on to it.
volatile sig_atomic_t stop_signal = 0;
// Set back to 0 after the wait, since the process id may belong to another process from then on.
volatile sig_atomic_t parallel_pid = 0;

void on_stop_signal(int sig)
{
    // The first signal is kept and decides how the program ends; a later one is still passed on.
    // The handler does no more than store to a volatile sig_atomic_t and call kill, which is
    // allowed in a signal handler.
    if (stop_signal == 0)
        stop_signal = sig;
    const pid_t pid = parallel_pid;
    if (pid > 0)
        kill(pid, sig);
}

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

[[noreturn]] void end_by_signal(int sig)
{
    // Ends the program as the signal itself would, so that the calling shell sees a death by
    // signal and not an ordinary exit. The default action writes out no buffers, hence the flush
    // first. The exit at the end is for a signal that did not end us, and gives 130 for SIGINT.
    std::fflush(stdout);
    set_signal_default(sig);
    raise(sig);
    std::exit(128 + sig);
}

// The working directory of the jobs on the other machines, under the
// login's home: one per start of a sweep, so that two sweeps never share
// one.
std::string remote_workdir()
{
    // One byte less than the array is offered: gethostname may leave a name that was cut without
    // its ending zero, and the last byte keeps one.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string name = "netsweep-";
    // Only letters, digits, '-' and '.' are kept, so the name needs no quoting in a shell: host
    // node_1 and process id 4711 give netsweep-node1-4711.
    for (const char* c = host; *c != '\0'; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)) != 0 || *c == '-' || *c == '.')
            name += *c;
    return name + "-" + std::to_string(getpid());
}

std::string absolute_name(const std::string& name)
{
    // absolute joins the name to the current directory and does not ask whether the file exists.
    // On an error the name is used as it was given.
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(name, ec);
    return ec ? name : p.string();
}

// parallel stays empty when no jobs are to run. An empty gnuplot makes collect leave out the plot.
struct tools {
    std::string parallel;
    std::string gnuplot;
};

std::string parallel_version(const std::string& path)
{
    // Starts the program once to see what it is, as other packages install a command of the same
    // name. It must end with status 0 and its first line must begin with "GNU parallel".
    std::string out;
    int status = 0;
    if (!process_output(path, {"parallel", "--version"}, out, status))
        stop_with("can't start " + path + ": " + std::strerror(errno));
    const std::string first = out.substr(0, out.find('\n'));
    if (status != 0 || first.rfind("GNU parallel", 0) != 0)
        stop_with(path + " is not GNU parallel: install the Debian package parallel");
    return first;
}

void find_tools(const sweep_options& o, bool run_jobs, tools& t)
{
    // Called before write_jobs, so that a start that could not run its jobs stops before it has
    // written them. With -n neither parallel nor gnuplot is looked for, with -c only gnuplot. A
    // missing gnuplot is just a warning, because the table can be made without it.
    if (run_jobs) {
        t.parallel = find_program("parallel");
        if (t.parallel.empty())
            stop_with("GNU parallel is not installed (it runs the jobs): install the Debian package parallel");
        parallel_version(t.parallel);
        if (o.sshloginfile.empty()) {
            // Looked for only when the jobs stay on this machine; with an sshlogin file, the PATH
            // here does not tell what the others have.
            if (find_program("nettrain").empty())
                stop_with("nettrain is not on the PATH: the jobs run the nettrain that the PATH finds");
        } else {
            // Opened only to learn now whether it can be read; parallel is given the name, not
            // this stream.
            std::FILE* f = std::fopen(o.sshloginfile.c_str(), "r");
            if (f == nullptr)
                stop_on_file("open", o.sshloginfile);
            std::fclose(f);
            if (find_program("ssh").empty())
                stop_with("ssh is not installed (the jobs go to the other machines through it): install the Debian "
                          "package openssh-client");
            if (find_program("rsync").empty())
                stop_with("rsync is not installed (parallel sends the jobs' files with it): install the Debian package "
                          "rsync");
        }
    }
    if (!o.write_only) {
        t.gnuplot = find_program("gnuplot");
        if (t.gnuplot.empty())
            std::fprintf(stderr,
                         "%s: gnuplot is not installed, so there will be no %s: install the Debian package "
                         "gnuplot-nox for it\n",
                         program_name().c_str(), SWEEP_PLOT);
    }
}

// Runs the jobs that have not ended well; returns parallel's status.
// Stops the program by the signal that stopped the sweep.
int run_jobs(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
             const sweep_options& o, const tools& t, const sweep_state& state)
{
    const long total = static_cast<long>(jobs.size());
    // 0 with other machines and no -j: each machine's processors.
    const long at_once = o.jobs_at_once > 0 ? o.jobs_at_once : o.sshloginfile.empty() ? processor_count() : 0;
    std::string where;
    if (o.sshloginfile.empty())
        where = std::to_string(at_once) + " at a time";
    else
        where = "on the machines of " + o.sshloginfile +
                (o.jobs_at_once > 0 ? ", " + std::to_string(o.jobs_at_once) + " at a time on each"
                                    : ", on each as many at a time as it has processors");
    if (state.finished > 0)
        std::printf("%s: %s, %d finished before (skipped): running the other %ld, %s\n", sweep_dir.c_str(),
                    plural(total, "job", "jobs").c_str(), state.finished, total - state.finished, where.c_str());
    else
        std::printf("%s: running %s, %s\n", sweep_dir.c_str(), plural(total, "job", "jobs").c_str(), where.c_str());
    // parallel writes to the same standard output, so our line has to leave the buffer before it
    // starts.
    std::fflush(stdout);

    // A job on this machine, named ":" in the sshlogin file, goes to the
    // same working directory as those on the others: here that is the
    // sweep's directory itself, through a link to it.
    const std::string workdir = o.sshloginfile.empty() ? "" : remote_workdir();
    const std::string link = workdir.empty() ? "" : in_dir(sweep_dir, workdir);
    if (!link.empty()) {
        // One left by a start of the same process id that was killed is
        // ours to replace; anything else by that name is not.
        char target[8] = {};
        // readlink returns the length of the target, so 1 together with '.' means a link to "." as
        // it is made below. For a plain file or a missing name it returns -1; if the name is still
        // taken, symlink fails and the program stops.
        if (readlink(link.c_str(), target, sizeof target - 1) == 1 && target[0] == '.')
            unlink(link.c_str());
        if (symlink(".", link.c_str()) != 0)
            stop_with("can't make the link " + link + ": " + std::strerror(errno));
    }
    // From here to the end of collect, these signals no longer end the program at once: the
    // handler notes them, and the stages look at stop_signal and end by it themselves.
    for (const int sig : STOP_SIGNALS)
        set_signal_handler(sig, on_stop_signal);
    int status = 255;
    parallel_plan plan;
    plan.jobs_at_once = at_once;
    // parallel is started in the sweep's directory, where a relative name would lead to another
    // place than the user meant.
    plan.sshloginfile = o.sshloginfile.empty() ? "" : absolute_name(o.sshloginfile);
    plan.workdir = workdir;
    plan.progress = isatty(STDERR_FILENO) == 1;
    // The jobs' commands are for sh, whatever the user's shell.
    const pid_t pid = start_process(t.parallel, parallel_arguments(s, plan), sweep_dir, -1, {"PARALLEL_SHELL=/bin/sh"});
    // Kept at once, as the unlink below may change errno before the message is made.
    const int why = errno;
    if (pid > 0) {
        parallel_pid = pid;
        // A signal that came before parallel was there is passed on now.
        if (stop_signal != 0)
            kill(pid, stop_signal);
        status = wait_process(pid);
        parallel_pid = 0;
    }
    // Done before the exits that follow, so the link goes away whether parallel ended, was stopped
    // or could not be started.
    if (!link.empty())
        unlink(link.c_str());
    if (pid <= 0)
        stop_with("can't start " + t.parallel + ": " + std::strerror(why));
    if (stop_signal != 0) {
        const int sig = stop_signal;
        // state.log dates from before the run, so the log is read again. If that fails the map is
        // left empty, and the message counts 0 finished jobs.
        std::map<int, job_log_entry> log;
        read_job_log(in_dir(sweep_dir, SWEEP_JOB_LOG), log);
        long finished = 0;
        for (const auto& [seq, entry] : log)
            finished += job_succeeded(entry) ? 1 : 0;
        std::fprintf(stderr,
                     "%s: stopped by signal %d: %ld of the %ld jobs have finished and keep their files; the same "
                     "command runs the other %ld\n",
                     program_name().c_str(), sig, finished, total, total - finished);
        end_by_signal(sig);
    }
    // The status does not decide whether a job failed: collect judges that by the log and the
    // files, and quotes the status only for jobs that did not run.
    return status;
}

// ---------------------------------------------------------------------------
// Collecting the results.

// The last line of a job's messages that holds anything, its progress
// lines (ended by a carriage return) counted as lines.
std::string last_message(const std::string& name)
{
    std::string text;
    if (!read_whole_file(name, text))
        return "";
    std::size_t end = text.size();
    // Walks back piece by piece. In "a\rb\n" the first round finds the empty piece after the
    // newline and the second finds b, which is returned. Each round moves end to the line break
    // before its piece, so blank lines are stepped over until the start of the text is reached.
    while (end > 0) {
        std::size_t start = text.find_last_of("\r\n", end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = text.substr(start, end - start);
        const std::size_t a = line.find_first_not_of(" \t");
        if (a != std::string::npos)
            return printable_text(line.substr(a, line.find_last_not_of(" \t") - a + 1));
        end = start == 0 ? 0 : start - 1;
    }
    return "";
}

// The row of a job that has run (it has a line in the log, or its
// results); false with why when it has none.
bool collect_job(const std::string& job_dir, const std::string& held_out, const sweep_settings& s,
                 const job_log_entry* entry, job_result& r, std::string& why)
{
    // The log is asked before the files, since those of a failed job may be cut short or left from
    // an earlier run. A job without a log entry is judged by its files alone.
    r = job_result{};
    const std::string messages = in_dir(job_dir, JOB_MESSAGES);
    const std::string results = in_dir(job_dir, JOB_HELD_OUT_RESULTS);
    if (entry != nullptr && !job_succeeded(*entry)) {
        const std::string last = last_message(messages);
        // The signal is named first, as the exit value logged for a killed job may well be 0 and
        // would explain nothing.
        why = (entry->signal != 0 ? "killed by signal " + std::to_string(entry->signal)
                                  : "exit status " + std::to_string(entry->exit_value)) +
              (last.empty() ? std::string(", no messages in ") + JOB_MESSAGES : ": " + last);
        return false;
    }
    std::string errors;
    const std::string errors_name = in_dir(job_dir, JOB_TRAINING_ERRORS);
    // Also fills in the iterations and the training error. A training cut short before its final
    // line counts as failed, even if the log has nothing against it.
    if (!read_whole_file(errors_name, errors) || !final_error_line(errors, r.iterations, r.train_mse)) {
        why = errors_name + " has no final line";
        return false;
    }
    score sc;
    // If the sweep has 500 held-out patterns and only 498 were scored, the accuracy could not be
    // compared with that of the other jobs. The equality also keeps the division below away from
    // 0, as held_out is at least 1.
    if (score_result_file(results, held_out, s.ninputs, s.noutputs, sc) != 0 || sc.npatterns != s.held_out) {
        why = "its held-out results cannot be scored";
        return false;
    }
    r.accuracy = static_cast<double>(sc.correct) / sc.npatterns;
    r.test_mse = sc.mean_squared_error;
    // The running time is known from the log only; without an entry it stays empty.
    r.seconds = entry != nullptr ? entry->runtime : "";
    r.finished = true;
    return true;
}

std::string percent(double fraction)
{
    // 0.9876 gives "98.76"; the percent sign is added where the value is printed.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 100.0 * fraction);
    return text;
}

// Draws the plot through gnuplot: its script written by us, the picture
// from its standard output into the PNG, which is written whole.
bool draw_plot(const std::string& sweep_dir, const std::string& gnuplot, const std::string& script_text)
{
    const std::string script = in_dir(sweep_dir, SWEEP_PLOT_SCRIPT);
    // The script stays in the sweep's directory, also when gnuplot fails, so that the plot can be
    // tried again by hand.
    write_file(script, script_text, true);
    const std::string png = in_dir(sweep_dir, SWEEP_PLOT);
    output_file out;
    std::FILE* f = begin_output_file(out, png);
    if (f == nullptr) {
        report_file_failure("write", png);
        return false;
    }
    // Whatever the stream still holds has to be written before gnuplot writes through the same
    // descriptor.
    std::fflush(f);
    // Started in our own directory, unlike parallel, because the name of the script may be
    // relative to it.
    const pid_t pid = start_process(gnuplot, {"gnuplot", script}, "", fileno(f), {});
    if (pid < 0) {
        std::fprintf(stderr, "%s: can't start %s: %s\n", program_name().c_str(), gnuplot.c_str(), std::strerror(errno));
        discard_output_file(out);
        return false;
    }
    const int status = wait_process(pid);
    // gnuplot wrote through its own descriptor: the stream's position is
    // left behind, which matters to nothing but the size check below.
    struct stat st;
    // Status 0 is not enough: a gnuplot that wrote nothing would otherwise leave an empty picture
    // in the place of the plot.
    const bool drawn = status == 0 && fstat(fileno(f), &st) == 0 && st.st_size > 0;
    if (!drawn) {
        std::fprintf(stderr, "%s: gnuplot could not draw %s (status %d; its script is %s)\n", program_name().c_str(),
                     png.c_str(), status, script.c_str());
        discard_output_file(out);
        return false;
    }
    if (!finish_output_file(out)) {
        report_file_failure("write", png);
        return false;
    }
    return true;
}

// A run file that trains the best combination on all training patterns,
// from the start weights of its first seed: the first run of that job.
std::string best_run_text(const sweep_settings& s, const combination& c, const sweep_job& first)
{
    // The start weights are named relative to the sweep's directory, so the run file works only
    // from there; the commands that collect prints begin with a cd for that reason.
    return sweep_run_text(s, c.hidden, c.eta, c.alpha, "", std::string(SWEEP_JOBS) + "/" + first.name + "/" + JOB_START,
                          "best1.wts", "best-");
}

// parallel_status: parallel's exit status, -1 when it did not run.
int collect(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs, const tools& t,
            int parallel_status)
{
    const char* p = program_name().c_str();
    std::map<int, job_log_entry> log;
    const std::string log_name = in_dir(sweep_dir, SWEEP_JOB_LOG);
    // Read from the disk even after examine_sweep_dir has done so, because jobs may have ended
    // since.
    if (!read_job_log(log_name, log))
        stop_on_file("read", log_name);
    const std::string held_out = in_dir(sweep_dir, SWEEP_HELD_OUT);
    // results[i] belongs to jobs[i]. A job that failed or did not run keeps its place, so the two
    // vectors can be paired by index.
    std::vector<job_result> results(jobs.size());
    long failed = 0, not_run = 0, finished = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        // The log counts from 1 and the vector from 0: jobs[0] is looked up as number 1.
        const auto e = log.find(static_cast<int>(i) + 1);
        const std::string job_dir = in_dir(in_dir(sweep_dir, SWEEP_JOBS), jobs[i].name);
        // Results without a log entry are collected all the same, since jobs that a batch
        // scheduler ran from the job list leave no line in parallel's log.
        if (e == log.end() && !exists(in_dir(job_dir, JOB_HELD_OUT_RESULTS))) {
            ++not_run;
            continue;
        }
        std::string why;
        if (collect_job(job_dir, held_out, s, e == log.end() ? nullptr : &e->second, results[i], why)) {
            ++finished;
            continue;
        }
        // With 23 failures the first 20 are named here, and the line after the loop counts the
        // other 3.
        if (failed < MOST_FAILURES_NAMED)
            std::fprintf(stderr, "%s: job %s failed (%s)\n", p, jobs[i].name.c_str(), why.c_str());
        ++failed;
    }
    if (failed > MOST_FAILURES_NAMED)
        std::fprintf(stderr, "%s: and %ld more jobs failed (the %s of each says why)\n", p,
                     failed - MOST_FAILURES_NAMED, JOB_MESSAGES);
    if (not_run > 0)
        std::fprintf(stderr, "%s: %s did not run%s\n", p, plural(not_run, "job", "jobs").c_str(),
                     parallel_status > 0
                         ? (" (parallel ended with status " + std::to_string(parallel_status) + ")").c_str()
                         : "");
    // A sweep stopped by now ends before the table is touched, so that of an earlier start stays
    // as it was.
    if (stop_signal != 0)
        end_by_signal(stop_signal);

    const std::string table = in_dir(sweep_dir, SWEEP_TABLE);
    // Written before the plot and also when jobs have failed, so trouble with gnuplot costs the
    // picture but not the table.
    write_file(table, sweep_csv(jobs, results), true);
    std::printf("%s: %s, %ld with a held-out score\n", table.c_str(),
                plural(static_cast<long>(jobs.size()), "job", "jobs").c_str(), finished);

    const std::vector<combination> combos = sweep_combinations(jobs, results);
    const std::vector<int> ranked = ranked_combinations(combos);
    // Stays true when no plot is tried, so a missing gnuplot alone does not make the exit status
    // 1.
    bool plotted = true;
    // Without a ranked combination there is no ranked[0], and so nothing to plot, to list or to
    // write a run file for.
    if (!ranked.empty()) {
        const combination& best = combos[static_cast<std::size_t>(ranked[0])];
        if (!t.gnuplot.empty()) {
            // Looked at again just before gnuplot starts, as a signal may have come while the
            // table was written.
            if (stop_signal != 0)
                end_by_signal(stop_signal);
            plotted = draw_plot(sweep_dir, t.gnuplot, plot_script(s, combos, best.alpha));
            if (plotted)
                std::printf("%s: held-out accuracy against eta at alpha %s, one line per hidden size\n",
                            in_dir(sweep_dir, SWEEP_PLOT).c_str(), real_text(best.alpha).c_str());
        }
        std::printf("The best of %s by the mean held-out accuracy over the seeds (%s held-out patterns):\n",
                    plural(static_cast<long>(combos.size()), "combination", "combinations").c_str(),
                    std::to_string(s.held_out).c_str());
        std::printf("%12s %8s %7s %10s %8s %8s %10s\n", "eta", "alpha", "hidden", "accuracy", "lowest", "highest",
                    "test mse");
        for (std::size_t r = 0; r < ranked.size() && r < BEST_ROWS; ++r) {
            const combination& c = combos[static_cast<std::size_t>(ranked[r])];
            // The accuracy takes 8 places and " %" two more, which fills the 10 of its heading.
            // The count of seeds is added only where some have no score, to show that the mean
            // rests on fewer, such as 2 of 3.
            std::printf(
                "%12s %8s %7d %8s %% %8s %8s %10.6f%s\n", real_text(c.eta).c_str(), real_text(c.alpha).c_str(),
                c.hidden, percent(c.mean).c_str(), percent(c.lowest).c_str(), percent(c.highest).c_str(), c.mean_mse,
                c.finished < c.seeds
                    ? ("  (" + std::to_string(c.finished) + " of " + std::to_string(c.seeds) + " seeds)").c_str()
                    : "");
        }
        // Picks the first job that has all three values of the best combination, whatever its
        // seed. Comparing the floats exactly relies on a combination carrying the values of its
        // jobs unchanged.
        const auto first = std::find_if(jobs.begin(), jobs.end(), [&](const sweep_job& j) {
            return j.eta == best.eta && j.alpha == best.alpha && j.hidden == best.hidden;
        });
        write_file(in_dir(sweep_dir, SWEEP_BEST_RUN), best_run_text(s, best, *first), true);
        std::printf("To train the best on all training patterns (as job %s does) and score it on the held-out "
                    "ones:\n    cd %s\n    nettrain -d%s %s\n    netscore best-res2.out %s %d %d\n",
                    first->name.c_str(), shell_word(sweep_dir).c_str(), real_text(s.error_goal).c_str(), SWEEP_BEST_RUN,
                    SWEEP_HELD_OUT, s.ninputs, s.noutputs);
    }
    // fflush reports what fails now and ferror what failed in an earlier write, such as on a full
    // disk. Either one gives status 1, so that a script does not take a listing cut short for a
    // whole one.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "%s: can't write to the standard output\n", p);
        return 1;
    }
    // A signal while the table and the plot were written (gnuplot, in our
    // process group, may have had it too) ends the program by it.
    if (stop_signal != 0)
        end_by_signal(stop_signal);
    // The status is 1 as soon as one job has no score, even though the table and the best were
    // made from the others.
    return failed > 0 || not_run > 0 || !plotted ? 1 : 0;
}

// ---------------------------------------------------------------------------

void read_options(int argc, char** argv, sweep_options& o)
{
    std::vector<std::string> names;
    // The lists' arguments, the last of each letter, read once the options
    // are known to be well formed.
    const char* etas_arg = nullptr;
    const char* alphas_arg = nullptr;
    const char* hidden_arg = nullptr;
    bool options_ended = false;
    for (int a = 1; a < argc; ++a) {
        const char* arg = argv[a];
        // Answered as soon as it is met, without a look at the arguments that follow. After "--"
        // the same word would be the name of a directory.
        if (!options_ended && answer_info(info_option_of(arg), "netsweep", usage))
            std::exit(0);
        // A lone "-" counts as a name, and so does whatever follows "--", which makes a directory
        // called -data possible.
        if (options_ended || arg[0] != '-' || arg[1] == '\0') {
            names.emplace_back(arg);
            continue;
        }
        // -n and -c take no value: -n5 matches neither of their branches and is refused as
        // unknown.
        const bool bare = arg[2] == '\0';
        if (std::strcmp(arg, "--") == 0) {
            options_ended = true;
        } else if (arg[1] == 'e') {
            etas_arg = arg;
        } else if (arg[1] == 'a') {
            alphas_arg = arg;
        } else if (arg[1] == 'h') {
            hidden_arg = arg;
        } else if (arg[1] == 's') {
            o.seeds = static_cast<int>(whole_option(arg, 1, MOST_SEEDS, "the number of seeds"));
        } else if (arg[1] == 'i') {
            // The iterations may go up to 32767, the largest 16-bit integer.
            o.niterations = static_cast<int>(whole_option(arg, 1, INT16_MAX, "the iterations"));
        } else if (arg[1] == 'd') {
            double x = 0.0;
            // Only the size of the number is limited, so 0 and negative goals pass.
            if (!parse_real_number(arg + 2, x) || std::fabs(x) > FLT_MAX)
                stop_with(std::string(arg) + ": the error goal must be a number (within single precision)");
            o.error_goal = static_cast<float>(x);
            o.goal_given = true;
        } else if (arg[1] == 'j') {
            o.jobs_at_once = whole_option(arg, 1, MOST_JOBS_AT_ONCE, "the jobs at a time");
        } else if (arg[1] == 'S') {
            o.sshloginfile = name_option(arg, "the sshlogin file");
        } else if (arg[1] == 't') {
            o.training = name_option(arg, "the training pattern file");
        } else if (arg[1] == 'v') {
            o.held_out = name_option(arg, "the held-out pattern file");
        } else if (arg[1] == 'l') {
            read_sizes(arg, o);
        } else if (arg[1] == 'o') {
            o.sweep_dir = name_option(arg, "the sweep's directory");
        } else if (arg[1] == 'n' && bare) {
            o.write_only = true;
        } else if (arg[1] == 'c' && bare) {
            o.collect_only = true;
        } else {
            std::exit(refuse_unknown_option(arg, usage));
        }
    }
    if (names.size() != 1) {
        usage(stderr, false);
        std::exit(1);
    }
    if (o.write_only && o.collect_only)
        stop_with("-n and -c: one writes the jobs and runs none, the other collects what they left; give one");
    o.dir = names[0];
    // The lists that were given are read before any file is.
    if (etas_arg != nullptr)
        o.etas = real_list(etas_arg, etas_arg + 2, VALUE_ETA);
    if (alphas_arg != nullptr)
        o.alphas = real_list(alphas_arg, alphas_arg + 2, VALUE_ALPHA);
    if (hidden_arg != nullptr)
        o.hidden = hidden_list(hidden_arg, hidden_arg + 2);
}

// The settings from the options, the files and netprep's rules.
sweep_settings sweep_settings_of(sweep_options& o)
{
    // The order of the steps matters: the patterns can be counted only once the sizes are known,
    // and the rules for the learning rate and the iterations need the count of the training
    // patterns.
    struct stat st;
    if (stat(o.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        stop_with(o.dir + " is not a directory");
    if (o.training.empty())
        o.training = in_dir(o.dir, "train.pat");
    if (o.held_out.empty())
        o.held_out = in_dir(o.dir, "test.pat");
    // With -l, prep.txt is not read and need not be there.
    if (o.ninputs == 0)
        sizes_from_prep(o);
    if (o.sweep_dir.empty())
        o.sweep_dir = in_dir(o.dir, "sweep");
    sweep_settings s;
    s.ninputs = o.ninputs;
    s.noutputs = o.noutputs;
    s.training = count_pattern_file(o.training, s.ninputs, s.noutputs);
    s.held_out = count_pattern_file(o.held_out, s.ninputs, s.noutputs);
    if (!o.etas.empty()) {
        s.etas = o.etas;
    } else {
        // As netprep writes its eta: to six digits.
        const double rule = default_eta(s.training, s.ninputs);
        // A rule of 0.08 gives the learning rates 0.02, 0.04, 0.08, 0.16 and 0.32. Each is read
        // back from its text, so the float is the one that the written number stands for.
        for (const double factor : DEFAULT_ETA_FACTORS)
            s.etas.push_back(std::strtof(g_text(rule * factor).c_str(), nullptr));
    }
    s.alphas = !o.alphas.empty() ? o.alphas : std::vector<float>{DEFAULT_ALPHA};
    s.hidden = !o.hidden.empty() ? o.hidden : std::vector<int>{default_hidden_units(s.ninputs, s.noutputs)};
    s.seeds = o.seeds;
    // One count for every job, so that they compare: the rule's for the
    // largest network of the grid.
    const int largest = *std::max_element(s.hidden.begin(), s.hidden.end());
    // In a grid of 8, 16 and 32 hidden units, all jobs get the count for 32, unless -i gave one.
    s.niterations = o.niterations > 0 ? o.niterations : default_iterations(s.training, s.ninputs, largest, s.noutputs);
    s.error_goal = o.goal_given ? o.error_goal : default_error_goal(s.noutputs);
    // Multiplied as doubles, since an integer product of long lists could overflow before it is
    // compared. The default grid makes 5 x 1 x 1 x 3 = 15 jobs.
    const double njobs = static_cast<double>(s.etas.size()) * static_cast<double>(s.alphas.size()) *
                         static_cast<double>(s.hidden.size()) * s.seeds;
    // Tested before sweep_jobs builds the list. It also keeps the job numbers within an int, which
    // the log's map and the casts in collect depend on.
    if (njobs > MOST_JOBS)
        stop_with("a grid of " + g_text(njobs) + " jobs, more than the " + std::to_string(MOST_JOBS) +
                  " a sweep takes");
    return s;
}

}  // namespace

int netsweep_main(int argc, char** argv)
{
    set_program_name(argc > 0 ? argv[0] : nullptr, "netsweep");
    sweep_options o;
    read_options(argc, argv, o);
    // Completes o as well, so the uses of o.sweep_dir below depend on this call coming first.
    const sweep_settings s = sweep_settings_of(o);
    const std::vector<sweep_job> jobs = sweep_jobs(s);
    const sweep_state state = examine_sweep_dir(o.sweep_dir, s, jobs, o);
    // A missing or empty directory passes examine_sweep_dir as a new sweep, but leaves -c nothing
    // to collect.
    if (o.collect_only && !state.settings_there)
        stop_with(o.sweep_dir + " holds no sweep to collect (no " + SWEEP_SETTINGS + ")");
    // Also false when all jobs have ended well before: parallel is then not needed, and collect
    // makes the table and the plot from the files that are there.
    const bool run = !o.write_only && !o.collect_only && state.finished < static_cast<int>(jobs.size());
    tools t;
    find_tools(o, run, t);

    // With -c the files of the jobs are left as they are, and only the results are written anew.
    if (!o.collect_only)
        write_jobs(o.sweep_dir, s, jobs, o);
    if (o.write_only) {
        std::printf("%s: %s written, none run: run them with netsweep and the same options, or with a batch "
                    "scheduler from %s, one line of %s each (sh)\n",
                    o.sweep_dir.c_str(), plural(static_cast<long>(jobs.size()), "job", "jobs").c_str(),
                    o.sweep_dir.c_str(), SWEEP_JOB_LIST);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    int parallel_status = -1;
    if (run)
        parallel_status = run_jobs(o.sweep_dir, s, jobs, o, t, state);
    else if (!o.collect_only)
        std::printf("%s: all %s finished before: nothing to run\n", o.sweep_dir.c_str(),
                    plural(static_cast<long>(jobs.size()), "job", "jobs").c_str());
    return collect(o.sweep_dir, s, jobs, t, parallel_status);
}
