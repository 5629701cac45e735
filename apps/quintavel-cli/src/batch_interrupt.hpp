// Ctrl+C during a batch. The first interrupt (SIGINT, SIGTERM or SIGHUP) cancels the running jobs
// and lets the batch end in order; the next one quits at once, after the emergency clean-up.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

#include "quintavel/platform/progress.hpp"

namespace quintavel::cli {

// Installs the handler for SIGINT, SIGTERM and SIGHUP and starts its watcher thread, once per
// process. False when it could not be done (the batch then runs without it).
bool install_interrupt_handler();

// The flag the next interrupt cancels: the interrupt flag of the batch that is starting.
void set_interrupt_flag(const platform::CancelFlag& flag);

// What a second Ctrl+C (or a panic) cleans up before the process ends at once. The batch records
// the result folder of each job while it runs; the clean-up kills this process's child programs
// with their process groups and removes this process's hidden temporaries from the folders of
// running jobs. Results are only ever published when finished, so nothing else needs removing.
namespace emergency {

void job_started(const std::filesystem::path& folder);
void job_finished(const std::filesystem::path& folder);
// Forgets every folder (a new batch starts).
void forget_all();

// The processes whose parent is this process.
std::vector<pid_t> child_processes();
// Kills every child process and, where the child leads its own process group (as the programs
// that jobs start do), the whole group.
void kill_children();
void remove_leftovers();
// kill_children, then remove_leftovers.
void clean_up();

}  // namespace emergency

}  // namespace quintavel::cli
