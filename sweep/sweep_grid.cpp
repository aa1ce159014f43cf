/*
 * Turns a sweep's settings into its list of jobs and into the texts that drive them: names, run
 * files, shell commands, the settings record and the arguments for GNU parallel. The job lists fix
 * each job's name and place; its directory, names line and command are then built from that name.
 * Several of these texts are compared with what an earlier start left on disk, so their wording
 * and order work as a file format. In a sweep with folds, s.fold_sizes must be filled before a
 * job's patterns are asked for.
 */
#include "sweep_grid.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "output_file.h"

std::string real_text(float x)
{
    // Tries one significant digit, then more, until the text reads back as the same float: 0.25
    // gives "0.2", which does not, then "0.25", which does. Nine digits are enough for any finite
    // float; a NaN equals nothing, so it leaves the loop with its last text.
    char text[64];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(x));
        if (std::strtof(text, nullptr) == x)
            return text;
    }
    return text;
}

bool same_setting(const sweep_setting& a, const sweep_setting& b)
{
    // The floats are compared exactly. Seed and fold are not part of a setting, so jobs that
    // differ only in those have the same one.
    return a.rule == b.rule && a.error == b.error && a.eta == b.eta && a.alpha == b.alpha && a.hidden == b.hidden;
}

namespace {

// The job's name: its values, the rule and error only when they are not
// the defaults (so the names of the seed's rule read as they always have).
std::string job_name(const sweep_job& j)
{
    const sweep_setting& c = j.setting;
    std::string name;
    // If either differs from its default, both go into the name. With the defaults, eta 0.1, alpha
    // 0.9, 8 hidden units, seed 2 and fold 3 give "eta0.1-alpha0.9-h8-s2-f3"; fold 0 adds no
    // ending.
    if (c.rule != RULES[0] || c.error != ERRORS[0])
        name = c.rule + "-" + c.error + "-";
    name += "eta" + real_text(c.eta) + "-alpha" + real_text(c.alpha) + "-h" + std::to_string(c.hidden) + "-s" +
            std::to_string(j.seed);
    if (j.fold > 0)
        name += "-f" + std::to_string(j.fold);
    return name;
}

}  // namespace

std::vector<sweep_job> sweep_jobs(const sweep_settings& s)
{
    std::vector<sweep_job> jobs;
    // Without folds the innermost loop still runs once, and its job gets fold 0. The nesting order
    // matters: a job's place in the list, counted from 1, is its sequence number in parallel's
    // log, which finished_in_log uses to find it again. With 3 seeds and 5 folds, the first
    // setting's seed 2 starts at number 6.
    const int folds = s.folds > 0 ? s.folds : 1;
    for (const std::string& rule : s.rules)
        for (const std::string& error : s.errors)
            for (const float eta : s.etas)
                for (const float alpha : s.alphas)
                    for (const int hidden : s.hidden)
                        for (int seed = 1; seed <= s.seeds; ++seed)
                            for (int f = 1; f <= folds; ++f) {
                                sweep_job j;
                                j.setting = {rule, error, eta, alpha, hidden};
                                j.seed = seed;
                                j.fold = s.folds > 0 ? f : 0;
                                j.name = job_name(j);
                                jobs.push_back(j);
                            }
    return jobs;
}

std::vector<sweep_job> final_jobs(const sweep_settings& s, const sweep_setting& chosen)
{
    std::vector<sweep_job> jobs;
    for (int seed = 1; seed <= s.seeds; ++seed) {
        sweep_job j;
        j.setting = chosen;
        j.seed = seed;
        j.name = job_name(j);
        jobs.push_back(j);
    }
    return jobs;
}

const char* job_group(const sweep_job&, bool final)
{
    return final ? SWEEP_FINAL : SWEEP_JOBS;
}

std::string job_dir(const std::string& sweep_dir, const sweep_job& j, bool final)
{
    return in_dir(in_dir(sweep_dir, job_group(j, final)), j.name);
}

std::string fold_file(int f)
{
    return std::string(SWEEP_FOLDS) + "/fold" + std::to_string(f) + ".pat";
}

std::string fold_training_file(int f)
{
    return std::string(SWEEP_FOLDS) + "/train" + std::to_string(f) + ".pat";
}

job_patterns patterns_of(const sweep_settings& s, const sweep_job& j, bool final)
{
    job_patterns p;
    // final is tested before the fold, so a final job trains on all the training patterns whatever
    // its fold holds.
    if (final) {
        p = {SWEEP_TRAINING, s.training, SWEEP_HELD_OUT, s.held_out};
    } else if (j.fold == 0) {
        p = {SWEEP_TRAINING, s.training, SWEEP_VALIDATION, s.validation};
    } else {
        // Folds count from 1, fold_sizes from 0. With 100 training patterns and fold sizes 34, 33
        // and 33, a job of fold 1 trains on 66 and is scored on 34.
        const int left_out = s.fold_sizes[static_cast<std::size_t>(j.fold - 1)];
        p = {fold_training_file(j.fold), s.training - left_out, fold_file(j.fold), left_out};
    }
    return p;
}

std::string sweep_run_text(const sweep_settings& s, const sweep_setting& c, const job_patterns& p,
                           const std::string& up, const std::string& start, const std::string& trained,
                           const std::string& prefix)
{
    const std::string shape =
        std::to_string(s.ninputs) + " " + std::to_string(c.hidden) + " " + std::to_string(s.noutputs);
    // Two runs in one file. The first trains from start and writes trained; the second loads
    // trained, makes one iteration over the scoring patterns with eta and alpha 0, and sends its
    // weights to /dev/null. up goes before the pattern files only and prefix before the result
    // files only; start and trained are used as given.
    return "2\n" + prefix + "res1.out " + prefix + "err1.out " + up + p.train + " " + start + " " + trained + " " +
           std::to_string(p.ntrain) + " " + std::to_string(s.niterations) + " " + shape + " " + real_text(c.eta) + " " +
           real_text(c.alpha) + "\n" + prefix + "res2.out /dev/null " + up + p.score + " " + trained + " /dev/null " +
           std::to_string(p.nscore) + " 1 " + shape + " 0 0\n";
}

std::string job_run_text(const sweep_settings& s, const sweep_job& j, bool final)
{
    // The job runs in its own directory, two levels below the sweep's (group, then name), hence
    // "../../" before the pattern files.
    return sweep_run_text(s, j.setting, patterns_of(s, j, final), "../../", JOB_START, "train1.wts", "");
}

std::string job_command(const sweep_settings& s, const std::string& group, const std::string& name,
                        const std::string& rule, const std::string& error)
{
    // Standard input from /dev/null: nettrain takes the bytes of a
    // redirected standard input as keys, and a device gives none.
    return "cd " + group + "/" + name + " && OMP_NUM_THREADS=1 nettrain -r" + rule + " -x" + error + " -d" +
           real_text(s.error_goal) + " " + JOB_RUN + " </dev/null 2>" + JOB_MESSAGES;
}

std::string job_command(const sweep_settings& s, const sweep_job& j, bool final)
{
    return job_command(s, job_group(j, final), j.name, j.setting.rule, j.setting.error);
}

std::string job_name_line(const sweep_job& j)
{
    return j.name + "\t" + j.setting.rule + "\t" + j.setting.error;
}

std::string settings_text(const sweep_settings& s)
{
    // examine_sweep_dir compares this text with the stored record, so a changed word or line order
    // makes it refuse existing sweeps. Fold sizes and the held-out count are left out because they
    // are not known yet when the record is written.
    std::string t = "netsweep settings\n";
    t += "inputs " + std::to_string(s.ninputs) + "\n";
    t += "outputs " + std::to_string(s.noutputs) + "\n";
    t += "training patterns " + std::to_string(s.training) + "\n";
    if (s.folds > 0)
        t += "folds " + std::to_string(s.folds) + "\n";
    else
        t += "validation patterns " + std::to_string(s.validation) + "\n";
    if (s.numeric)
        t += "numeric targets\n";
    t += "iterations " + std::to_string(s.niterations) + "\n";
    t += "error goal " + real_text(s.error_goal) + "\n";
    t += "rule";
    for (const std::string& x : s.rules)
        t.append(" ").append(x);
    t += "\nerror";
    for (const std::string& x : s.errors)
        t.append(" ").append(x);
    t += "\neta";
    for (const float x : s.etas)
        t.append(" ").append(real_text(x));
    t += "\nalpha";
    for (const float x : s.alphas)
        t.append(" ").append(real_text(x));
    t += "\nhidden";
    for (const int h : s.hidden)
        t.append(" ").append(std::to_string(h));
    t += "\nseeds " + std::to_string(s.seeds) + "\n";
    return t;
}

bool settings_differ(const std::string& there, const std::string& here, std::string& line_there, std::string& line_here)
{
    std::istringstream a(there), b(here);
    for (;;) {
        std::string x, y;
        const bool got_x = static_cast<bool>(std::getline(a, x));
        const bool got_y = static_cast<bool>(std::getline(b, y));
        if (!got_x && !got_y)
            return false;
        // Reports the first difference only. A text that ends early differs too, and its missing
        // line comes back empty, which the caller shows as "nothing".
        if (!got_x || !got_y || x != y) {
            line_there = got_x ? x : "";
            line_here = got_y ? y : "";
            return true;
        }
    }
}

std::vector<std::string> list_items(const std::string& text)
{
    std::vector<std::string> items;
    if (text.empty())
        return items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // Empty items are kept: "a,,b" gives three items and "a," gives two, the last one empty.
        // Only an empty text gives no items.
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

std::vector<std::string> base_files(const sweep_settings& s, bool final)
{
    if (final)
        return {SWEEP_TRAINING, SWEEP_HELD_OUT};
    if (s.folds == 0)
        return {SWEEP_TRAINING, SWEEP_VALIDATION};
    // A machine may be given jobs of any fold, so the files of all folds are listed: 3 folds make
    // 6 files.
    std::vector<std::string> files;
    for (int f = 1; f <= s.folds; ++f) {
        files.push_back(fold_training_file(f));
        files.push_back(fold_file(f));
    }
    return files;
}

std::vector<std::string> parallel_arguments(const sweep_settings& s, const parallel_plan& p)
{
    const std::string group = p.final ? SWEEP_FINAL : SWEEP_JOBS;
    // The final stage's own log and names, beside its jobs.
    const std::string records = p.final ? group + "/" : "";
    std::vector<std::string> a = {"parallel"};
    if (p.progress)
        a.emplace_back("--progress");
    // With 0 the option is left out, and parallel starts as many jobs as there are processors.
    if (p.jobs_at_once > 0)
        a.push_back("-j" + std::to_string(p.jobs_at_once));
    if (!p.sshloginfile.empty()) {
        a.emplace_back("--sshloginfile");
        a.push_back(p.sshloginfile);
        // Files are named from the sweep's directory, which is the working
        // directory here and workdir there.
        a.emplace_back("--workdir");
        a.push_back(p.workdir);
        for (const std::string& base : base_files(s, p.final)) {
            a.emplace_back("--basefile");
            a.push_back(base);
        }
        // The job's directory, or a pack's directories in one archive, goes
        // there and comes back whole: one rsync each way (each file on its
        // own costs a connection of its own). A pack's archive is named by
        // its line in packs.txt, which is parallel's sequence number.
        const std::string sent = p.packs ? records + SWEEP_PACK_ARCHIVE + "{#}.tar" : group + "/{1}";
        const std::string back = p.packs ? records + SWEEP_PACK_ARCHIVE + "{#}.out.tar" : sent;
        a.emplace_back("--transferfile");
        a.push_back(sent);
        a.emplace_back("--return");
        a.push_back(back);
        // Removes the transferred files from the other machine once the results are back.
        a.emplace_back("--cleanup");
    }
    if (p.packs) {
        a.emplace_back("--joblog");
        a.push_back(records + SWEEP_PACK_LOG);
        // No command: each line is one.
        a.emplace_back("--arg-file");
        a.push_back(records + SWEEP_PACKS);
        // Returns before --resume-failed is added, so parallel runs every line of the pack list it
        // is given.
        return a;
    }
    a.emplace_back("--joblog");
    a.push_back(records + SWEEP_JOB_LOG);
    // parallel skips the jobs its log shows as ended well and runs the failed and missing ones. It
    // knows them by sequence number, so the names file must keep its order between starts.
    a.emplace_back("--resume-failed");
    a.emplace_back("--colsep");
    // The tab matches job_name_line: {1} is the name, {2} the rule, {3} the error.
    a.emplace_back("\t");
    a.emplace_back("--arg-file");
    a.push_back(records + SWEEP_JOB_NAMES);
    // Once filled in, this must equal the command built for the single job, because
    // finished_in_log compares the two; both therefore come from the same function.
    a.push_back(job_command(s, group, "{1}", "{2}", "{3}"));
    return a;
}
