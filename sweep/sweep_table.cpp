/*
 * Turns what a sweep's jobs gave into text: three CSV tables and a gnuplot script, each returned
 * as a string. jobs and results are parallel lists matched by index, so results must hold an entry
 * for each job. sweep_combinations folds the jobs into one combination per setting;
 * ranked_combinations, summary_csv and plot_script work from that list, while sweep_csv and
 * final_csv take the jobs directly. No state is kept between calls.
 */
#include "sweep_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

std::string fixed(double x, int decimals)
{
    // snprintf cuts the text at 63 characters, ample for accuracies and percentages: fixed(0.5, 4)
    // gives 0.5000.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, x);
    return text;
}

}  // namespace

// Works backwards from the end: it skips the trailing newlines, then takes the text after the
// newline before them. "...\n\n200 0.01\n" gives iterations 200 and error 0.01. The two outputs
// are written only on success, so a caller's strings survive a false.
bool final_error_line(const std::string& text, std::string& iterations, std::string& error)
{
    // nettrain ends the file with an empty line and the final line.
    const std::size_t end = text.find_last_not_of("\n");
    if (end == std::string::npos)
        return false;
    const std::size_t start = text.rfind('\n', end);
    // A newline at position 0 is an empty line by itself, so a text that starts with one and then
    // the final line passes. In a longer text the character before must be a newline too.
    if (start == std::string::npos || (start > 0 && text[start - 1] != '\n'))
        return false;
    const std::string line = text.substr(start + 1, end - start);
    std::istringstream in(line);
    long count = 0;
    std::string value, rest;
    // Exactly two words are accepted: a third one that can be read makes the line something else.
    if (!(in >> count >> value) || (in >> rest))
        return false;
    float e = 0.0f;
    char tail = 0;
    // The %c catches leftovers: 0.01 converts one item, 0.01x converts two and is refused. The
    // number itself is only a check; the cell keeps the file's spelling.
    if (std::sscanf(value.c_str(), "%f%c", &e, &tail) != 1)
        return false;
    iterations = std::to_string(count);
    error = value;
    return true;
}

// Groups in one pass, comparing each job with the last combination only. The jobs of a setting
// must therefore stand together in the list; a setting that came back later would start a second
// combination.
std::vector<combination> sweep_combinations(const std::vector<sweep_job>& jobs, const std::vector<job_result>& results)
{
    std::vector<combination> combos;
    std::vector<std::vector<double>> accuracies;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const sweep_job& j = jobs[i];
        if (combos.empty() || !same_setting(combos.back().setting, j.setting)) {
            combination c;
            c.setting = j.setting;
            combos.push_back(c);
            // Kept in step with combos, index for index: the deviation needs the single accuracies
            // once the mean is known.
            accuracies.emplace_back();
        }
        combination& c = combos.back();
        // Counted before the test for a score, so jobs minus finished is the number of jobs
        // without one.
        ++c.jobs;
        const job_result& r = results[i];
        if (!r.finished)
            continue;
        // The first score sets both ends; starting from the default 0.0 would leave lowest at 0.
        if (c.finished == 0) {
            c.lowest = c.highest = r.accuracy;
        } else {
            c.lowest = std::min(c.lowest, r.accuracy);
            c.highest = std::max(c.highest, r.accuracy);
        }
        // Sums until the end, then means.
        c.mean += r.accuracy;
        c.mean_mse += r.mse;
        accuracies.back().push_back(r.accuracy);
        ++c.finished;
    }
    for (std::size_t i = 0; i < combos.size(); ++i) {
        combination& c = combos[i];
        if (c.finished == 0)
            continue;
        c.mean /= c.finished;
        c.mean_mse /= c.finished;
        // Accuracies 0.8 and 0.9 have mean 0.85 and squares 0.005, so sd is the root of 0.005 / 1,
        // about 0.071. With one score the divisor would be 0, and sd keeps its default.
        if (c.finished > 1) {
            double squares = 0.0;
            for (const double a : accuracies[i])
                squares += (a - c.mean) * (a - c.mean);
            c.sd = std::sqrt(squares / (c.finished - 1));
        }
    }
    return combos;
}

// Returns indices into c, not copies, so c must stay unchanged while they are used. The list is
// shorter than c when settings lack a score, and empty when none has one.
std::vector<int> ranked_combinations(const std::vector<combination>& c, bool by_error)
{
    std::vector<int> order;
    for (std::size_t i = 0; i < c.size(); ++i)
        if (c[i].finished > 0)
            order.push_back(static_cast<int>(i));
    // The sort has to be stable: settings equal in every comparison below keep the order of c,
    // which makes the choice repeatable.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const combination& x = c[static_cast<std::size_t>(a)];
        const combination& y = c[static_cast<std::size_t>(b)];
        if (!by_error && x.mean != y.mean)
            return x.mean > y.mean;
        if (x.mean_mse != y.mean_mse)
            return x.mean_mse < y.mean_mse;
        return x.setting.hidden < y.setting.hidden;
    });
    return order;
}

namespace {

std::string setting_cells(const sweep_setting& c)
{
    return c.rule + "," + c.error + "," + real_text(c.eta) + "," + real_text(c.alpha) + "," + std::to_string(c.hidden);
}

std::string result_cells(const job_result& r, bool numeric)
{
    // Four commas part five empty cells, so the row keeps the width of a finished one.
    if (!r.finished)
        return ",,,,";
    return r.iterations + "," + r.train_mse + "," + (numeric ? "" : fixed(r.accuracy, 6)) + "," + fixed(r.mse, 6) +
           "," + r.seconds;
}

}  // namespace

std::string sweep_csv(const std::vector<sweep_job>& jobs, const std::vector<job_result>& results, bool numeric)
{
    std::string t = "rule,error,eta,alpha,hidden,seed,fold,iterations,train_mse,val_accuracy,val_mse,seconds\n";
    for (std::size_t i = 0; i < jobs.size(); ++i)
        t += setting_cells(jobs[i].setting) + "," + std::to_string(jobs[i].seed) + "," + std::to_string(jobs[i].fold) +
             "," + result_cells(results[i], numeric) + "\n";
    return t;
}

std::string summary_csv(const std::vector<combination>& c, bool numeric)
{
    std::string t = "rule,error,eta,alpha,hidden,val_accuracy_mean,val_accuracy_sd,val_mse_mean,jobs\n";
    for (const combination& x : c) {
        // Three cells lie between the setting and the count: mean, deviation and error. Each
        // branch below writes two commas for them, also when the numbers are left out.
        t += setting_cells(x.setting) + ",";
        if (x.finished > 0)
            t += (numeric ? std::string(",") : fixed(x.mean, 6) + "," + fixed(x.sd, 6)) + "," + fixed(x.mean_mse, 6);
        else
            t += ",,";
        t.append(",").append(std::to_string(x.finished)).append("\n");
    }
    return t;
}

std::string final_csv(const std::vector<sweep_job>& jobs, const std::vector<job_result>& results, bool numeric)
{
    std::string t = "rule,error,eta,alpha,hidden,seed,iterations,train_mse,test_accuracy,test_mse,seconds\n";
    for (std::size_t i = 0; i < jobs.size(); ++i)
        t += setting_cells(jobs[i].setting) + "," + std::to_string(jobs[i].seed) + "," +
             result_cells(results[i], numeric) + "\n";
    return t;
}

// Collects the points first, because the title and the ranges written ahead of them depend on the
// largest job count and on the extremes. Accuracies are fractions in c and percentages in the
// script. Rule, error and alpha are compared exactly, so chosen must carry the same values as the
// entries of c.
std::string plot_script(const sweep_settings& s, const std::vector<combination>& c, const sweep_setting& chosen,
                        const std::string& what)
{
    // The points: one block per hidden size that has any, eta ascending.
    std::string data;
    // The hidden sizes that got a block; a size's position here is its gnuplot index, so sizes
    // without points must not be added.
    std::vector<int> lines;
    // low and high start at the opposite ends of the percentages, so that the first point moves
    // both.
    double eta_min = 0.0, eta_max = 0.0, low = 100.0, high = 0.0;
    bool any = false;
    int max_jobs = 0;
    for (const int h : s.hidden) {
        std::vector<const combination*> points;
        for (const combination& x : c)
            if (x.setting.hidden == h && x.setting.alpha == chosen.alpha && x.setting.rule == chosen.rule &&
                x.setting.error == chosen.error && x.finished > 0)
                points.push_back(&x);
        if (points.empty())
            continue;
        std::stable_sort(points.begin(), points.end(),
                         [](const combination* a, const combination* b) { return a->setting.eta < b->setting.eta; });
        // gnuplot's index counts data sets parted by two blank lines. The block before ends with
        // its own newline, so two more make them.
        if (!lines.empty())
            data += "\n\n";
        lines.push_back(h);
        for (const combination* p : points) {
            // The bars are clipped to what an accuracy can be: mean 0.98 with sd 0.05 ends at
            // 1.00, not 1.03.
            const double low_bar = std::max(0.0, p->mean - p->sd), high_bar = std::min(1.0, p->mean + p->sd);
            data += real_text(p->setting.eta) + " " + fixed(100.0 * p->mean, 4) + " " + fixed(100.0 * low_bar, 4) +
                    " " + fixed(100.0 * high_bar, 4) + "\n";
            if (!any) {
                eta_min = eta_max = p->setting.eta;
                any = true;
            }
            eta_min = std::min(eta_min, static_cast<double>(p->setting.eta));
            eta_max = std::max(eta_max, static_cast<double>(p->setting.eta));
            low = std::min(low, 100.0 * low_bar);
            high = std::max(high, 100.0 * high_bar);
            max_jobs = std::max(max_jobs, p->finished);
        }
    }
    std::string t;
    const std::string at = chosen.rule + " " + chosen.error + " alpha " + real_text(chosen.alpha);
    t += "# The " + what + " accuracy of a sweep against eta, one line per hidden size,\n";
    t += "# at " + at + ": the mean over the jobs (folds and seeds), the bars one\n";
    t += "# standard deviation either side. Written by netsweep; the picture goes\n";
    t += "# to the standard output:  gnuplot " + std::string(SWEEP_PLOT_SCRIPT) + " > " + SWEEP_PLOT + "\n";
    t += "set terminal pngcairo size 800,500 noenhanced font \",10\"\n";
    t += "set title \"" + what + " accuracy at " + at + ", mean of " + std::to_string(max_jobs) +
         (max_jobs == 1 ? " job" : " jobs") + " (bars: one standard deviation)\"\n";
    t += "set xlabel \"eta (learning rate)\"\n";
    t += "set ylabel \"" + what + " accuracy (%)\"\n";
    t += "set logscale x\n";
    t += "set grid\n";
    t += "set key outside right top title \"hidden units\"\n";
    if (any) {
        // Ranges of their own (a single eta or accuracy gives gnuplot an
        // empty range to warn about), wide enough that no point sits on the
        // border; a tick at every eta of the grid.
        t += "set xrange [" + real_text(static_cast<float>(eta_min / 1.5)) + ":" +
             real_text(static_cast<float>(eta_max * 1.5)) + "]\n";
        std::vector<float> etas = s.etas;
        std::sort(etas.begin(), etas.end());
        t += "set xtics (";
        for (std::size_t i = 0; i < etas.size(); ++i)
            t += (i == 0 ? "" : ", ") + std::string(1, '"') + real_text(etas[i]) + "\" " + real_text(etas[i]);
        t += ")\nunset mxtics\n";
        const double span = high - low;
        const double pad = std::max(1.0, 0.05 * span);
        // Takes the smallest step that gives at most eight intervals. From 90 to 96 the span is 6
        // and the pad 1, so 8 units are shown: more than 8 * 0.5, not more than 8 * 1, and the
        // step is 1.
        double step = 0.5;
        for (const double nice : {1.0, 2.0, 5.0, 10.0, 20.0})
            if (span + 2.0 * pad > 8.0 * step)
                step = nice;
        const double first = std::floor((low - pad) / step) * step;
        t += "set yrange [" + fixed(low - pad, 2) + ":" + fixed(high + pad, 2) + "]\n";
        // The range may reach past 0 or 100 to leave room, but the ticks start no lower than 0 and
        // end at 100.
        t += "set ytics " + fixed(std::max(0.0, first), 1) + ", " + fixed(step, 1) + ", 100\n";
    }
    t += "$sweep << EOD\n" + data + "EOD\n";
    // Without data there is no index to plot. Plotting NaN still makes gnuplot draw a picture,
    // which carries the label.
    if (lines.empty()) {
        t += "set label 1 \"no job has a score\" at graph 0.5, graph 0.5 center\n";
        t += "plot NaN notitle\n";
        return t;
    }
    t += "plot ";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            t += ", \\\n     ";
        // Columns 1 to 4 are eta, mean, lower and upper bar end, in the order the data lines were
        // written.
        t += "$sweep index " + std::to_string(i) + " using 1:2:3:4 with yerrorlines linewidth 2 pointtype 7 title \"" +
             std::to_string(lines[i]) + "\"";
    }
    t += "\n";
    return t;
}
