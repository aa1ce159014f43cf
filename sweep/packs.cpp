#include "packs.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gather.h"
#include "job_log.h"
#include "launch.h"
#include "output_file.h"
#include "program_name.h"
#include "sweep_files.h"
#include "whole_file.h"

namespace {

// A job's work per pattern and epoch: its two layers' multiply-adds, each
// counted for the forward pass and the gradients, and a share that does not
// grow with the hidden layer (the outputs' error terms and activations, the
// rule's steps), which a pack of small networks measures at about eight
// hidden units' worth.
double job_work(const sweep_settings& s, const sweep_job& j, bool final)
{
    const double per_hidden = s.ninputs + 1.0 + s.noutputs;
    const double patterns = patterns_of(s, j, final).ntrain;
    return patterns * per_hidden * (j.setting.hidden + 8.0);
}

std::string stage_file(bool final, const char* name)
{
    return final ? std::string(SWEEP_FINAL) + "/" + name : std::string(name);
}

bool seconds_of(const std::string& text, double& x)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    x = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(x);
}

std::string seconds_text(double x)
{
    char t[32];
    std::snprintf(t, sizeof t, "%.3f", x);
    return t;
}

// The lines of a text, without their line ends; a last line without one
// (cut off while it was written) is not taken.
std::vector<std::string> whole_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The job directories of every pack's archive that came back from another
// machine, in place of those here; only the pack's own directories are
// taken from it. One that cannot be unpacked is named, and its jobs count
// as ended without their status.
void unpack_returned(const std::string& sweep_dir, const std::vector<std::string>& commands, bool final)
{
    const std::string group = final ? SWEEP_FINAL : SWEEP_JOBS;
    std::string tar;
    for (int k = 1; k <= static_cast<int>(commands.size()); ++k) {
        const std::string name = pack_archive(final, k, true);
        if (!file_exists(in_dir(sweep_dir, name)))
            continue;
        if (tar.empty())
            tar = find_program("tar");
        std::vector<std::string> args = {"tar", "-xf", name, "--no-same-owner"};
        for (const std::string& job : pack_members(commands[static_cast<std::size_t>(k) - 1]))
            args.push_back(group + "/" + job);
        std::string out;
        int status = 0;
        if (tar.empty() || !process_output(tar, args, out, status, 1 << 16, true, sweep_dir) || status != 0)
            std::fprintf(stderr, "%s: can't unpack %s, which came back from the other machine%s%s\n",
                         program_name().c_str(), in_dir(sweep_dir, name).c_str(), tar.empty() ? ": no tar" : ": ",
                         tar.empty() ? "" : process_message(out).c_str());
    }
}

}  // namespace

std::vector<job_pack> make_packs(const sweep_settings& s, const std::vector<sweep_job>& jobs,
                                 const std::vector<std::size_t>& to_run, bool final, long slots)
{
    // The jobs by their training file, in the order the files first come.
    std::vector<std::string> files;
    std::vector<std::vector<std::size_t>> of_file;
    std::vector<double> file_work;
    std::vector<double> work(jobs.size(), 0.0);
    for (const std::size_t i : to_run) {
        work[i] = job_work(s, jobs[i], final);
        const std::string train = patterns_of(s, jobs[i], final).train;
        const auto at = std::find(files.begin(), files.end(), train);
        const std::size_t f = static_cast<std::size_t>(at - files.begin());
        if (at == files.end()) {
            files.push_back(train);
            of_file.emplace_back();
            file_work.push_back(0.0);
        }
        of_file[f].push_back(i);
        file_work[f] += work[i];
    }
    // Each file's number of packs: one, or as many as its size needs, then
    // one more at a time to the file whose packs have the most work each,
    // until there are as many packs as slots.
    std::vector<std::size_t> count(files.size());
    std::size_t total = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        count[f] = (of_file[f].size() + MOST_JOBS_IN_A_PACK - 1) / MOST_JOBS_IN_A_PACK;
        total += count[f];
    }
    while (total < static_cast<std::size_t>(std::max(slots, 1L))) {
        std::size_t best = files.size();
        for (std::size_t f = 0; f < files.size(); ++f)
            if (count[f] < of_file[f].size() &&
                (best == files.size() || file_work[f] / count[f] > file_work[best] / count[best]))
                best = f;
        if (best == files.size())
            break;  // a pack for every job
        ++count[best];
        ++total;
    }
    // Within a file the jobs with the most work first, each to the pack that
    // has the least so far.
    std::vector<job_pack> packs;
    for (std::size_t f = 0; f < files.size(); ++f) {
        std::vector<std::size_t> order = of_file[f];
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return work[a] > work[b]; });
        std::vector<job_pack> mine(count[f]);
        for (const std::size_t i : order) {
            std::size_t least = mine.size();
            for (std::size_t p = 0; p < mine.size(); ++p)
                if (mine[p].members.size() < static_cast<std::size_t>(MOST_JOBS_IN_A_PACK) &&
                    (least == mine.size() || mine[p].work < mine[least].work))
                    least = p;
            mine[least].members.push_back(i);
            mine[least].work += work[i];
        }
        for (job_pack& p : mine) {
            std::sort(p.members.begin(), p.members.end());
            packs.push_back(std::move(p));
        }
    }
    std::stable_sort(packs.begin(), packs.end(), [](const job_pack& a, const job_pack& b) { return a.work > b.work; });
    return packs;
}

int pack_threads(std::size_t npacks, long processors)
{
    if (npacks == 0 || processors <= static_cast<long>(npacks))
        return 1;
    return static_cast<int>(processors / static_cast<long>(npacks));
}

std::string pack_command(const sweep_settings& s, const std::vector<sweep_job>& jobs, const job_pack& p, bool final,
                         int threads, int seq)
{
    // Every name is of letters, digits, '.', '-' and '+', and so one word
    // of the shell as it stands.
    std::string c = std::string("cd ") + (final ? SWEEP_FINAL : SWEEP_JOBS) +
                    " && OMP_NUM_THREADS=" + std::to_string(threads) + " nettrain --pack -m" + JOB_MESSAGES + " -s" +
                    JOB_STATUS + " -d" + real_text(s.error_goal);
    for (const std::size_t i : p.members) {
        const sweep_job& j = jobs[i];
        c += " -r" + j.setting.rule + " -x" + j.setting.error + " " + j.name + "/" + JOB_RUN;
    }
    // Standard input from /dev/null, as a job alone has it.
    c += " </dev/null";
    if (seq <= 0)
        return c;
    // On another machine: the directories come in one archive and go back
    // in another, written whole before it takes its name (on this machine,
    // ":", a cut-off .part is removed with the archives). sh, whatever the
    // login's shell there.
    const std::string back = pack_archive(final, seq, true);
    std::string dirs;
    for (const std::size_t i : p.members)
        dirs += " " + job_dir("", jobs[i], final);
    // The pax format keeps the files' times to the nanosecond: a job's end
    // is its status file's.
    return "sh -c 'tar -xf " + pack_archive(final, seq, false) + " || exit; (" + c +
           "); s=$?; tar --format=posix -cf " + back + ".part" + dirs + " && mv " + back + ".part " + back +
           " || exit; exit $s'";
}

std::string pack_archive(bool final, int seq, bool back)
{
    return stage_file(final, (SWEEP_PACK_ARCHIVE + std::to_string(seq) + (back ? ".out.tar" : ".tar")).c_str());
}

void write_pack_archives(const std::string& tar, const std::string& sweep_dir, const std::vector<sweep_job>& jobs,
                         const std::vector<job_pack>& packs, bool final)
{
    for (std::size_t k = 0; k < packs.size(); ++k) {
        const std::string name = pack_archive(final, static_cast<int>(k) + 1, false);
        std::vector<std::string> args = {"tar", "-cf", name};
        for (const std::size_t i : packs[k].members)
            args.push_back(job_dir("", jobs[i], final));
        std::string out;
        int status = 0;
        if (!process_output(tar, args, out, status, 1 << 16, true, sweep_dir))
            stop_with("can't run " + tar + ": " + std::strerror(errno));
        if (status != 0)
            stop_with("can't write " + in_dir(sweep_dir, name) + ": " + process_message(out));
    }
}

std::vector<std::string> pack_members(const std::string& command)
{
    std::vector<std::string> names;
    const std::string end = std::string("/") + JOB_RUN;
    std::size_t start = 0;
    while (start < command.size()) {
        std::size_t blank = command.find(' ', start);
        if (blank == std::string::npos)
            blank = command.size();
        const std::string word = command.substr(start, blank - start);
        if (word.size() > end.size() && word.compare(word.size() - end.size(), end.size(), end) == 0 &&
            word.find('/') == word.size() - end.size())
            names.push_back(word.substr(0, word.size() - end.size()));
        start = blank + 1;
    }
    return names;
}

std::string packs_file(bool final)
{
    return stage_file(final, SWEEP_PACKS);
}

std::string pack_log(bool final)
{
    return stage_file(final, SWEEP_PACK_LOG);
}

void record_packs(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs, bool final)
{
    const std::string packs_name = in_dir(sweep_dir, packs_file(final));
    if (!file_exists(packs_name))
        return;
    const std::string pack_log_name = in_dir(sweep_dir, pack_log(final));
    std::map<int, job_log_entry> pack_entries;
    if (!read_job_log(pack_log_name, pack_entries))
        stop_on_file_error("read", pack_log_name);
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        index[jobs[i].name] = i;

    const std::vector<std::string> commands = whole_lines(read_file_or_stop(packs_name));
    unpack_returned(sweep_dir, commands, final);

    std::string lines;
    int seq = 0;
    for (const std::string& command : commands) {
        ++seq;
        const auto pack = pack_entries.find(seq);
        const job_log_entry* pe = pack == pack_entries.end() ? nullptr : &pack->second;
        double pack_start = 0.0, pack_runtime = 0.0;
        const bool timed = pe != nullptr && seconds_of(pe->start, pack_start) && seconds_of(pe->runtime, pack_runtime);
        for (const std::string& name : pack_members(command)) {
            const auto at = index.find(name);
            if (at == index.end())
                continue;
            const sweep_job& j = jobs[at->second];
            const std::string status_name = in_dir(job_dir(sweep_dir, j, final), JOB_STATUS);
            std::string status;
            const bool has_status = read_whole_file(status_name, status) && (status == "0\n" || status == "1\n");
            if (!has_status && pe == nullptr)
                continue;  // cut off before it ended: not run
            job_log_entry e;
            e.host = pe != nullptr ? pe->host : ":";
            e.command = job_command(s, j, final);
            if (has_status) {
                e.exit_value = status[0] - '0';
                // From its pack's start to its own end.
                struct stat st {};
                const bool ended_at = stat(status_name.c_str(), &st) == 0;
                const double end = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec * 1e-9;
                if (timed && ended_at) {
                    e.start = pe->start;
                    e.runtime = seconds_text(std::clamp(end - pack_start, 0.0, pack_runtime));
                } else {
                    e.start = ended_at ? seconds_text(end) : "0";
                    e.runtime = "";
                }
            } else {
                // It did not end by itself: what ended its pack ended it; a
                // pack that ended well without its status could not write it.
                e.exit_value = pe->exit_value != 0 || pe->signal != 0 ? pe->exit_value : 1;
                e.signal = pe->signal;
                e.start = pe->start;
                e.runtime = pe->runtime;
            }
            lines += job_log_line(static_cast<int>(at->second) + 1, e);
        }
    }

    // Appended whole and synced before the packs' records go: should this
    // be cut off, the next start writes the same lines again, and the last
    // line of a job is the one that counts.
    const std::string log_name = in_dir(sweep_dir, stage_log(final));
    const int fd = open(log_name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        stop_on_file_error("write", log_name);
    struct stat st {};
    bool ok = fstat(fd, &st) == 0;
    if (ok && st.st_size == 0)
        lines.insert(0, JOB_LOG_HEADER);
    for (std::size_t done = 0; ok && done < lines.size();) {
        const ssize_t n = write(fd, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    const int why = errno;
    close(fd);
    if (!ok) {
        errno = why;
        stop_on_file_error("write", log_name);
    }
    if (unlink(pack_log_name.c_str()) != 0 && errno != ENOENT)
        stop_on_file_error("remove", pack_log_name);
    for (int k = 1; k <= static_cast<int>(commands.size()); ++k)
        for (const std::string& name :
             {pack_archive(final, k, false), pack_archive(final, k, true), pack_archive(final, k, true) + ".part"}) {
            const std::string path = in_dir(sweep_dir, name);
            if (unlink(path.c_str()) != 0 && errno != ENOENT)
                stop_on_file_error("remove", path);
        }
    if (unlink(packs_name.c_str()) != 0)
        stop_on_file_error("remove", packs_name);
}
