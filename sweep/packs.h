// Packs: a stage's jobs that train on the same patterns, run together by
// one nettrain --pack process instead of a process each. Every job keeps
// its directory, run file and command; the pack writes its files, its
// messages (stderr.txt) and, as it ends, its exit status (status.txt). The
// stage's job log gets a line per job from those, as parallel would have
// written it had it run the job alone, so that a later start and the
// gathering of the rows see jobs, not packs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "sweep_grid.h"

// The most jobs in one pack.
constexpr int MOST_JOBS_IN_A_PACK = 256;

struct job_pack {
    std::vector<std::size_t> members;  // indices of the stage's jobs, in their order
    double work = 0.0;                 // estimated, in multiply-adds per pattern and epoch
};

// The packs of the jobs to_run (indices of jobs), slots of them to run at
// a time: jobs that train on one pattern file share packs; there are as many
// packs as slots where there are jobs enough (more where a pack would be too
// large, or the pattern files are more than the slots), each pattern
// file's share of them by its jobs' work, and within a pattern file the jobs
// dealt so that its packs' work is about the same. The packs with the most
// work come first.
std::vector<job_pack> make_packs(const sweep_settings& s, const std::vector<sweep_job>& jobs,
                                 const std::vector<std::size_t>& to_run, bool final, long slots);

// The threads of each of npacks packs: the processors shared among them,
// one at least.
int pack_threads(std::size_t npacks, long processors);

// The shell command, run from the sweep's directory, of the pack. With
// seq (its line in packs.txt, from 1) the pack is for another machine: the
// command unpacks its pack_archive first, and ends by packing its job
// directories into the archive that comes back, whatever the pack's end.
std::string pack_command(const sweep_settings& s, const std::vector<sweep_job>& jobs, const job_pack& p, bool final,
                         int threads, int seq = 0);

// The archive of the seq'th pack's job directories, from the sweep's
// directory: the one sent, or the one that comes back.
std::string pack_archive(bool final, int seq, bool back);

// Writes each pack's archive to send, its line in packs.txt its number,
// with the tar program at tar.
void write_pack_archives(const std::string& tar, const std::string& sweep_dir, const std::vector<sweep_job>& jobs,
                         const std::vector<job_pack>& packs, bool final);

// The names of the jobs a pack command runs, in its order.
std::vector<std::string> pack_members(const std::string& command);

// Files of the stage's packs, from the sweep's directory.
std::string packs_file(bool final);
std::string pack_log(bool final);

// What the packs of the stage's last start left (its packs.txt and
// parallel's log of them), written into the stage's job log as a line per
// job that ended (by its status file, or with its pack when the pack
// ended without one); then packs.txt and the pack log are removed. The
// job directories in archives that came back from other machines are
// unpacked first, and the archives removed with packs.txt. Jobs
// of a pack that was cut off before it ended, without a status file, get
// no line: they have not run. Nothing to do without a packs.txt.
void record_packs(const std::string& sweep_dir, const sweep_settings& s, const std::vector<sweep_job>& jobs,
                  bool final);
