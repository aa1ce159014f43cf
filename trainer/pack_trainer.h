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

// Runs run_files with the settings s (snapshots are not taken: s's
// snapshot_every must be 0); each run file's messages go to the file named
// messages in its directory, or to the standard error stream when messages
// is empty. Returns 1 when a run file would have made nettrain end with
// status 1, else 0.
int run_pack(const std::vector<std::string>& run_files, const trainer_settings& s, const std::string& messages);
