// nettrain --pack: the run files of several jobs in one process, their
// networks trained side by side. Each run file is run as
// `cd DIR && nettrain OPTIONS BASE 2>MESSAGES` would run it (DIR and BASE
// the directory and last name of the run file's name as given), with the
// same files, bytes and messages: per epoch, the networks whose runs train
// on the same patterns share one packed epoch (trainer/pack_epoch.h), and
// each then takes its own steps after the epoch. A network that reaches its
// goal or its last iteration finishes its run and goes on with its run
// file's next; one whose run fails ends its run file with status 1, as
// nettrain would, while the others go on.
//
// A key (or a keys' signal) read after an epoch acts on every network of
// that epoch: E reports each one's error, Esc ends each one's training.
#pragma once

#include <string>
#include <vector>

#include "run_sequence.h"

// The most run files one pack takes.
constexpr int MAX_PACK_RUN_FILES = 512;

// A run file of a pack, with the settings it runs with (snapshots are not
// taken: snapshot_every must be 0). Its messages go to the file named
// s.messages in its directory, or to the standard error stream when that
// is empty.
struct pack_run_file {
    std::string name;
    trainer_settings s;
};

// Runs the run files; returns 1 when one of them would have made nettrain
// end with status 1, else 0.
int run_pack(const std::vector<pack_run_file>& run_files);
