// The files of a sweep's output folder: each run's result CSV, the copy of
// the table, and the summary CSV with one line per run:
//   run,status,wall_time,<final value of each summary variable>,error
// status is "ok" or "failed"; wall_time is in seconds; error is the one-line
// reason of a failed run. A summary is written line by line as runs end, so an
// interrupted sweep keeps what it finished, and rewritten in run order at the end.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sim {

// "1 run", "3 runs".
std::string CountOfRuns(std::size_t count);

// A run's result file. Like every result file of simulate it appears under
// this name only when the run succeeds; a failed run leaves its rows under
// the partial name beside it.
std::filesystem::path RunResultPath(const std::filesystem::path& folder, std::size_t run);
// The summary of shard `shard` of `shards`, or of the whole sweep when shards is 0.
std::filesystem::path SummaryPath(const std::filesystem::path& folder, std::size_t shard, std::size_t shards);
std::filesystem::path TablePath(const std::filesystem::path& folder);

std::string SummaryHeader(const std::vector<std::string>& variables);
std::string SummaryLine(std::size_t run, bool ok, double wallTime, const std::vector<std::string>& values,
                        const std::string& error);
// Whether a summary line is a successful run's.
bool SummaryLineSucceeded(std::string_view line);
// The line of a run that produced no values, `variables` columns left empty.
std::string FailedSummaryLine(std::size_t run, double wallTime, std::size_t variables, const std::string& error);

struct SummaryEntry {
    std::size_t run = 0;
    bool ok = false;
    std::string line;  // without its line break
};

// Reads a summary: its header and every complete line (one that ends in a
// line break; an interrupted write leaves at most the last line cut short).
// Nothing when the file does not exist; throws ToolError for a line that
// does not start with a run number and a status.
struct Summary {
    std::string header;
    std::vector<SummaryEntry> entries;
};
std::optional<Summary> ReadSummary(const std::filesystem::path& path);

// Replaces the file with `text` in one step: a reader sees the old file or the new. Throws ToolError.
void WriteFileAtomically(const std::filesystem::path& path, const std::string& text);
// The summary with its entries in run order.
void WriteSummary(const std::filesystem::path& path, const std::string& header, std::vector<SummaryEntry> entries);

// Appends lines to a summary; each Flush puts those appended before it into
// the file, so they survive the tool being killed.
class SummaryJournal {
public:
    explicit SummaryJournal(const std::filesystem::path& path);
    void Append(const std::string& line);
    void Flush();

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::filesystem::path path_;
    std::unique_ptr<std::FILE, Closer> file_;
};

// Joins the shard summaries of a folder into its summary.csv after checking
// that every run of the folder's table appears exactly once and that every
// successful run's result file is there. Throws ToolError naming the missing
// and repeated runs. Returns the merged entries.
std::vector<SummaryEntry> MergeShards(const std::filesystem::path& folder);

}  // namespace corvane::sim
