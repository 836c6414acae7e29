// What ties a sweep's output folder to one sweep. The folder records
// everything that decides a run's result besides the table (kept as
// table.csv): the FMU's content, every simulate option given for all runs
// and the content of every file the runs read. A sweep into a folder that
// holds another sweep's runs is refused, naming what differs. A live sweep
// holds a lock on the folder, so a second one (or the same shard twice) is
// refused while it runs; the shards of one sweep share the folder. Runs and
// summaries killed mid-write leave temporary files, which the next sweep of
// the same shard removes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "simulator/options.h"
#include "simulator/sweep.h"

namespace corvane::sim {

// The hexadecimal SHA-256 of a file's content. Throws ToolError naming the file.
std::string FileDigest(const std::filesystem::path& path);

// What decides a run's result, by name ("fmu", "--stop", "file runs/u.csv", ...), as text.
using SweepRecord = std::map<std::string, std::string>;
// The record of a sweep of `fmu` whose every run gets `common`, and whose
// runs read `files` (--input and --load-state files, of any row).
SweepRecord RecordSweep(const std::filesystem::path& fmu, const SimulationOptions& common,
                        const std::set<std::filesystem::path>& files);
std::filesystem::path RecordPath(const std::filesystem::path& folder);
// Writes the record into a folder that has none; otherwise throws ToolError
// naming each difference from the one it has.
void KeepRecord(const std::filesystem::path& folder, const SweepRecord& record);

// A live sweep's hold on its folder: a whole sweep holds the folder alone,
// a shard holds its shard alone and shares the folder with the other shards.
// Released when the sweep ends, however it ends (the kernel drops the lock
// of a killed process).
class SweepLock {
public:
    // Throws ToolError when a live sweep holds what this one needs.
    SweepLock(const std::filesystem::path& folder, const Shard& shard);
    ~SweepLock();
    SweepLock(const SweepLock&) = delete;
    SweepLock& operator=(const SweepLock&) = delete;

private:
    int folderLock_ = -1;
    int shardLock_ = -1;
};

// Removes the temporary files (".NAME.tmp-XXXXXX", see OutputFile) in the
// folder whose NAME `whose` accepts.
void RemoveTemporaries(const std::filesystem::path& folder, const std::function<bool(const std::string& name)>& whose);
// Removes what runs of `shard` and its summary left half written when they
// were killed; a whole sweep, which holds the folder alone, removes every
// temporary file there.
void RemoveStaleTemporaries(const std::filesystem::path& folder, const Shard& shard);

}  // namespace corvane::sim
