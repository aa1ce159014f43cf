/*
 * Turns a sweep's settings into the texts that run it: job names, run files, shell commands, the
 * settings record and GNU parallel's arguments. Floats pass through real_text, so a value is
 * spelled alike in all of them. The functions share no state and touch no files. job_command's
 * template ends up as the last of parallel's arguments.
 */
#include "sweep_grid.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

std::string real_text(float x)
{
    // Tries one significant digit, then more, until the text reads back equal: 0.15 fails as "0.2"
    // and passes as "0.15". 100 comes out as "1e+02", hence the '+' in job names.
    char text[64];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(x));
        if (std::strtof(text, nullptr) == x)
            return text;
    }
    // Nine digits are enough for a finite float; NaN gets here, being unequal to itself.
    return text;
}

std::vector<sweep_job> sweep_jobs(const sweep_settings& s)
{
    // The seed loop is innermost, so the jobs of one combination are neighbours, which
    // sweep_combinations relies on. An empty list or zero seeds gives no jobs.
    std::vector<sweep_job> jobs;
    for (const float eta : s.etas)
        for (const float alpha : s.alphas)
            for (const int hidden : s.hidden)
                for (int seed = 1; seed <= s.seeds; ++seed) {
                    sweep_job j;
                    j.eta = eta;
                    j.alpha = alpha;
                    j.hidden = hidden;
                    j.seed = seed;
                    // Eta 0.1, alpha 0.9, 20 hidden units and seed 3 give
                    // "eta0.1-alpha0.9-h20-s3".
                    j.name = "eta" + real_text(eta) + "-alpha" + real_text(alpha) + "-h" + std::to_string(hidden) +
                             "-s" + std::to_string(seed);
                    jobs.push_back(j);
                }
    return jobs;
}

std::string sweep_run_text(const sweep_settings& s, int hidden, float eta, float alpha, const std::string& up,
                           const std::string& start, const std::string& trained, const std::string& prefix)
{
    const std::string shape =
        std::to_string(s.ninputs) + " " + std::to_string(hidden) + " " + std::to_string(s.noutputs);
    // The order of the two steps matters: the second reads the weights file the first writes. The
    // pattern files get up in front; start and trained stand as given.
    return "2\n" + prefix + "res1.out " + prefix + "err1.out " + up + SWEEP_TRAINING + " " + start + " " + trained +
           " " + std::to_string(s.training) + " " + std::to_string(s.niterations) + " " + shape + " " + real_text(eta) +
           " " + real_text(alpha) + "\n" + prefix + "res2.out /dev/null " + up + SWEEP_HELD_OUT + " " + trained +
           " /dev/null " + std::to_string(s.held_out) + " 1 " + shape + " 0 0\n";
}

std::string job_run_text(const sweep_settings& s, const sweep_job& j)
{
    // The weights name must match the one in JOB_OUTPUTS, or parallel would not bring that file
    // back from other machines.
    return sweep_run_text(s, j.hidden, j.eta, j.alpha, "../../", JOB_START, "train1.wts", "");
}

// The && keeps nettrain from starting in the wrong directory if cd fails. The name goes in
// unquoted, so it must hold no character special to the shell.
std::string job_command(const sweep_settings& s, const std::string& name)
{
    // Standard input from /dev/null: nettrain takes the bytes of a
    // redirected standard input as keys, and a device gives none.
    return std::string("cd ") + SWEEP_JOBS + "/" + name + " && OMP_NUM_THREADS=1 nettrain -d" +
           real_text(s.error_goal) + " " + JOB_RUN + " </dev/null 2>" + JOB_MESSAGES;
}

std::string settings_text(const sweep_settings& s)
{
    // Lists keep the order given, so the same values reordered count as another sweep.
    std::string t = "netsweep settings\n";
    t += "inputs " + std::to_string(s.ninputs) + "\n";
    t += "outputs " + std::to_string(s.noutputs) + "\n";
    t += "training patterns " + std::to_string(s.training) + "\n";
    t += "held-out patterns " + std::to_string(s.held_out) + "\n";
    t += "iterations " + std::to_string(s.niterations) + "\n";
    t += "error goal " + real_text(s.error_goal) + "\n";
    t += "eta";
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
        // A record that ends early differs at the other's next line, even if that line is empty.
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
        items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return items;
        // After a trailing comma this equals the text's length; substr then gives an empty item,
        // so "1," has two.
        start = comma + 1;
    }
}

std::vector<std::string> parallel_arguments(const sweep_settings& s, const parallel_plan& p)
{
    std::vector<std::string> a = {"parallel"};
    if (p.progress)
        a.emplace_back("--progress");
    if (p.jobs_at_once > 0)
        a.push_back("-j" + std::to_string(p.jobs_at_once));
    if (!p.sshloginfile.empty()) {
        a.emplace_back("--sshloginfile");
        a.push_back(p.sshloginfile);
        // Files are named from the sweep's directory, which is the working
        // directory here and workdir there.
        a.emplace_back("--workdir");
        a.push_back(p.workdir);
        for (const char* base : {SWEEP_TRAINING, SWEEP_HELD_OUT}) {
            a.emplace_back("--basefile");
            a.emplace_back(base);
        }
        const std::string job = std::string(SWEEP_JOBS) + "/{}/";
        for (const char* in : {JOB_RUN, JOB_START}) {
            a.emplace_back("--transferfile");
            a.push_back(job + in);
        }
        for (const char* out : JOB_OUTPUTS) {
            a.emplace_back("--return");
            a.push_back(job + out);
        }
        a.emplace_back("--return");
        a.push_back(job + JOB_MESSAGES);
        a.emplace_back("--cleanup");
    }
    a.emplace_back("--joblog");
    a.emplace_back(SWEEP_JOB_LOG);
    // parallel matches the log to jobs by sequence number, so names.txt must keep its order
    // between starts.
    a.emplace_back("--resume-failed");
    a.emplace_back("--arg-file");
    a.emplace_back(SWEEP_JOB_NAMES);
    // One argument, so that the && and the redirections reach the shell parallel starts for the
    // job.
    a.push_back(job_command(s, "{}"));
    return a;
}
