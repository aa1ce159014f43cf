/*
 * Turns the gathered results of a sweep's jobs into tables on disk, text on standard output, a
 * plot and the choice of one setting. The cross-validation report writes its tables first, then
 * ranks the settings, draws, prints and chooses, so a failed plot or a refused choice still leaves
 * the tables. The final report takes the chosen setting's jobs, prints a row per seed and writes
 * the run file that repeats the training. In both, the results run parallel to the jobs, the same
 * index meaning the same job. Numeric targets switch the output from accuracy to mean squared
 * error.
 */
#include "report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "launch.h"
#include "output_file.h"
#include "program_name.h"
#include "shell_word.h"
#include "sweep_files.h"
#include "sweep_lock.h"
#include "text_write.h"

namespace {

// Best settings printed.
constexpr std::size_t BEST_ROWS = 5;

// A fraction as a percentage with two decimals and no sign: 0.9731 gives "97.31". The callers
// print the sign themselves, and their "%8s %%" fills the ten columns of the "%10s" heading above
// it.
std::string percent(double fraction)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 100.0 * fraction);
    return text;
}

// Draws the plot through gnuplot: its script written by us, the picture
// from its standard output into the PNG, which is written whole.
bool draw_plot(const std::string& sweep_dir, const std::string& gnuplot, const std::string& script_text)
{
    const std::string script = in_dir(sweep_dir, SWEEP_PLOT_SCRIPT);
    // The script stays in the sweep's directory after the drawing, so that the message about a
    // failed plot can point to it.
    write_file(script, script_text, true);
    const std::string png = in_dir(sweep_dir, SWEEP_PLOT);
    output_file out;
    std::FILE* f = begin_output_file(out, png);
    if (f == nullptr) {
        report_file_failure("write", png);
        return false;
    }
    // gnuplot writes to the same descriptor beneath this stream, so bytes still buffered here
    // would otherwise land after the picture or in the middle of it.
    std::fflush(f);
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
    // Exit status 0 is not enough: an empty picture counts as a failure too. The size is asked of
    // the descriptor, since the stream knows nothing of what gnuplot wrote.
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

std::string setting_text(const sweep_setting& c)
{
    return "rule " + c.rule + ", error " + c.error + ", eta " + real_text(c.eta) + ", alpha " + real_text(c.alpha) +
           ", " + std::to_string(c.hidden) + " hidden units";
}

}  // namespace

int report_cross_validation(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                            const stage_results& g, const tools& t, std::vector<combination>& combos, bool& plotted)
{
    const char* p = program_name().c_str();
    // Without folds the scores come from one separate validation set; this word goes into the
    // plot's script and the messages.
    const std::string what = s.folds > 0 ? "cross-validated" : "validation";
    const std::string table = in_dir(sweep_dir, SWEEP_TABLE);
    write_file(table, sweep_csv(jobs, g.results, s.numeric), true);
    std::printf("%s: %s, %ld with a score\n", table.c_str(),
                plural(static_cast<long>(jobs.size()), "job", "jobs").c_str(), g.finished);
    combos = sweep_combinations(jobs, g.results);
    const std::string summary = in_dir(sweep_dir, SWEEP_SUMMARY);
    write_file(summary, summary_csv(combos, s.numeric), true);
    std::printf("%s: %s\n", summary.c_str(), plural(static_cast<long>(combos.size()), "setting", "settings").c_str());
    // Indices into combos, the best first: with 4, 0, 2 the best setting is combos[4].
    const std::vector<int> ranked = ranked_combinations(combos, s.numeric);
    // True unless a drawing is tried and fails, so that a plot left out for want of gnuplot or for
    // numeric targets does not count as a failure.
    plotted = true;
    const long missing = g.failed + g.not_run;
    // Used at two places: when nothing could be ranked, and after the ranking when some jobs lack
    // a score. With 2 failed and 1 not run of 60 jobs it says that 1 job did not run, then that 3
    // of 60 have no score.
    const auto refuse_choice = [&] {
        if (g.not_run > 0)
            std::fprintf(stderr, "%s: %s did not run\n", p, plural(g.not_run, "job", "jobs").c_str());
        std::fprintf(stderr, "%s: no setting is chosen while %s of %zu %s no score\n", p,
                     plural(missing, "job", "jobs").c_str(), jobs.size(), missing == 1 ? "has" : "have");
        return -1;
    };
    // Must come before ranked[0] is read.
    if (ranked.empty())
        return refuse_choice();
    const combination& best = combos[static_cast<std::size_t>(ranked[0])];
    // The plot is of accuracy, which numeric targets have none of.
    if (!t.gnuplot.empty() && !s.numeric) {
        // A stop signal that has already come is acted on before gnuplot is started; both tables
        // are written by then.
        if (stop_signal != 0)
            end_by_signal(stop_signal);
        plotted = draw_plot(sweep_dir, t.gnuplot, plot_script(s, combos, best.setting, what));
        if (plotted)
            std::printf("%s: %s accuracy against eta at rule %s, error %s, alpha %s, one line per hidden size\n",
                        in_dir(sweep_dir, SWEEP_PLOT).c_str(), what.c_str(), best.setting.rule.c_str(),
                        best.setting.error.c_str(), real_text(best.setting.alpha).c_str());
    }
    const std::string over =
        s.folds > 0 ? std::to_string(s.folds) + " folds of the " + std::to_string(s.training) + " training patterns"
                    : "the " + std::to_string(s.validation) + " validation patterns";
    std::printf("The best of %s by the mean %s %s (%s, %s):\n",
                plural(static_cast<long>(combos.size()), "setting", "settings").c_str(), what.c_str(),
                s.numeric ? "mean squared error" : "accuracy", over.c_str(), plural(s.seeds, "seed", "seeds").c_str());
    if (s.numeric) {
        std::printf("%5s %5s %12s %8s %7s %10s\n", "rule", "error", "eta", "alpha", "hidden", "val mse");
        for (std::size_t r = 0; r < ranked.size() && r < BEST_ROWS; ++r) {
            const combination& c = combos[static_cast<std::size_t>(ranked[r])];
            // The note at the end of a row, such as "(8 of 10 jobs)", marks a mean taken over
            // fewer jobs than the setting has. Its temporary string lives until printf returns, so
            // the pointer into it holds.
            std::printf("%5s %5s %12s %8s %7d %10.6f%s\n", c.setting.rule.c_str(), c.setting.error.c_str(),
                        real_text(c.setting.eta).c_str(), real_text(c.setting.alpha).c_str(), c.setting.hidden,
                        c.mean_mse,
                        c.finished < c.jobs
                            ? ("  (" + std::to_string(c.finished) + " of " + std::to_string(c.jobs) + " jobs)").c_str()
                            : "");
        }
    }
    if (!s.numeric)
        std::printf("%5s %5s %12s %8s %7s %10s %8s %10s\n", "rule", "error", "eta", "alpha", "hidden", "accuracy", "sd",
                    "val mse");
    // The last condition keeps this loop from running for numeric targets, whose rows are printed
    // above.
    for (std::size_t r = 0; r < ranked.size() && r < BEST_ROWS && !s.numeric; ++r) {
        const combination& c = combos[static_cast<std::size_t>(ranked[r])];
        std::printf("%5s %5s %12s %8s %7d %8s %% %8s %10.6f%s\n", c.setting.rule.c_str(), c.setting.error.c_str(),
                    real_text(c.setting.eta).c_str(), real_text(c.setting.alpha).c_str(), c.setting.hidden,
                    percent(c.mean).c_str(), percent(c.sd).c_str(), c.mean_mse,
                    c.finished < c.jobs
                        ? ("  (" + std::to_string(c.finished) + " of " + std::to_string(c.jobs) + " jobs)").c_str()
                        : "");
    }
    // The ranking is shown even so, but one job without a score is enough to refuse the choice:
    // its score could change which setting comes first.
    if (missing > 0)
        return refuse_choice();
    std::printf("Chosen%s: %s\n", s.numeric ? " by the least mean squared error" : "",
                setting_text(best.setting).c_str());
    // The index is into combos, not a place in the ranking.
    return ranked[0];
}

// The names inside are relative to the sweep's directory, so nettrain has to be started there. The
// prefix "best-" must agree with the best-res2.out that report_final's printed netscore command
// reads.
std::string best_run_text(const sweep_settings& s, const sweep_job& first)
{
    return sweep_run_text(s, first.setting, patterns_of(s, first, true), "",
                          std::string(SWEEP_FINAL) + "/" + first.name + "/" + JOB_START, "best1.wts", "best-");
}

// Needs at least one job, for jobs.front(), and a result for each job.
void report_final(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                  const stage_results& g)
{
    const std::string table = in_dir(sweep_dir, SWEEP_FINAL_TABLE);
    write_file(table, final_csv(jobs, g.results, s.numeric), true);
    std::printf("%s: the chosen setting trained on all %d training patterns, scored once on the %d held-out "
                "patterns:\n",
                table.c_str(), s.training, s.held_out);
    // Numeric targets: the mean squared error alone (in the scaled units).
    if (s.numeric)
        std::printf("%6s %10s\n", "seed", "test mse");
    else
        std::printf("%6s %10s %10s\n", "seed", "accuracy", "test mse");
    double sum = 0.0, sum_mse = 0.0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const job_result& r = g.results[i];
        // An unfinished job gets a dash and stays out of the sums. The mean therefore divides by
        // g.finished: accuracies 0.90 and 0.94 with a third seed unfinished give 1.84 / 2, printed
        // as 92.00.
        if (!r.finished) {
            std::printf("%6d %10s\n", jobs[i].seed, "-");
            continue;
        }
        if (s.numeric)
            std::printf("%6d %10.6f\n", jobs[i].seed, r.mse);
        else
            std::printf("%6d %8s %% %10.6f\n", jobs[i].seed, percent(r.accuracy).c_str(), r.mse);
        sum += r.accuracy;
        sum_mse += r.mse;
    }
    // With one finished job a mean would repeat its row, and with none it would divide by zero, so
    // neither gets one.
    if (g.finished > 1 && s.numeric)
        std::printf("%6s %10.6f\n", "mean", sum_mse / g.finished);
    else if (g.finished > 1)
        std::printf("%6s %8s %% %10.6f\n", "mean", percent(sum / g.finished).c_str(), sum_mse / g.finished);
    const sweep_job& first = jobs.front();
    write_file(in_dir(sweep_dir, SWEEP_BEST_RUN), best_run_text(s, first), true);
    // The directory is quoted as a shell word so that the cd line can be pasted even when its name
    // has spaces; the lines after it use names relative to that directory.
    std::printf("To train it again on all training patterns (as final job %s does) and score it on the held-out "
                "ones:\n    cd %s\n    nettrain -r%s -x%s -d%s %s\n    netscore best-res2.out %s %d %d\n",
                first.name.c_str(), shell_word(sweep_dir).c_str(), first.setting.rule.c_str(),
                first.setting.error.c_str(), real_text(s.error_goal).c_str(), SWEEP_BEST_RUN, SWEEP_HELD_OUT, s.ninputs,
                s.noutputs);
}
