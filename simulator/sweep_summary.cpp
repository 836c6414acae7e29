/*
 * Builds, reads back and merges the CSV files that record how the runs of a sweep ended. Header
 * and line builders make the text, and SummaryJournal appends lines to a file through a buffer.
 * ReadSummary turns such a file back into entries that keep their raw line, so WriteSummary can
 * sort and rewrite them without formatting them again. MergeShards ties these together: it loads
 * the table, reads the shard files, checks them against the table and the result files, and writes
 * the joined summary only if it found no fault.
 */
#include "simulator/sweep_summary.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

#include "simulator/csv.h"
#include "simulator/options.h"
#include "simulator/output_file.h"
#include "simulator/sweep_table.h"

namespace corvane::sim {
namespace fs = std::filesystem;
namespace {

// Six is a minimum width: run 42 gives run-000042, while run 1234567 keeps all its seven digits.
std::string RunName(std::size_t run) {
    // Six digits keep a folder listing in run order for any sweep that fits in one.
    char name[32];
    std::snprintf(name, sizeof name, "run-%06zu", run);
    return name;
}

std::optional<std::size_t> ParseRun(const std::string& text) {
    std::size_t run = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), run);
    // The whole cell must be a number: "12x" stops before its end, "" and "-3" do not parse, and a
    // number too large sets ec. Zero is refused because runs count from 1.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || run == 0) return std::nullopt;
    return run;
}

// "3 runs (4, 9, 12)", listing at most the first ten.
std::string RunList(const std::vector<std::size_t>& runs) {
    std::string text = CountOfRuns(runs.size()) + " (";
    for (std::size_t i = 0; i < runs.size() && i < 10; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(runs[i]);
    }
    // The count in front stays complete when the list is cut: twelve runs read "12 runs (", ten
    // numbers, then ", ...)".
    return text + (runs.size() > 10 ? ", ...)" : ")");
}

}  // namespace

std::string CountOfRuns(std::size_t count) { return std::to_string(count) + (count == 1 ? " run" : " runs"); }

fs::path RunResultPath(const fs::path& folder, std::size_t run) { return folder / (RunName(run) + ".csv"); }

// Shard 2 of 4 gives summary.shard-2-of-4.csv. MergeShards finds the shard files by a pattern, so
// a change to this name must be made there too.
fs::path SummaryPath(const fs::path& folder, std::size_t shard, std::size_t shards) {
    if (shards == 0) return folder / "summary.csv";
    return folder / ("summary.shard-" + std::to_string(shard) + "-of-" + std::to_string(shards) + ".csv");
}

fs::path TablePath(const fs::path& folder) { return folder / "table.csv"; }

std::string SummaryHeader(const std::vector<std::string>& variables) {
    std::string header = "run,status,wall_time";
    for (const auto& name : variables) {
        header += ',';
        // A variable name may hold a comma, as y[1,2] does, and must still be one cell.
        header += CsvCell(name);
    }
    return header + ",error";
}

// The values go in as they are, so each must already be a valid CSV cell, in the order of the
// header's variables.
std::string SummaryLine(std::size_t run, bool ok, double wallTime, const std::vector<std::string>& values,
                        const std::string& error) {
    char time[32];
    std::snprintf(time, sizeof time, "%.3f", wallTime);
    std::string line = std::to_string(run) + (ok ? ",ok," : ",failed,") + time;
    for (const auto& value : values) {
        line += ',';
        line += value;
    }
    std::string reason = error;
    // ReadSummary splits at each line break without regard to quotes, so a reason over two lines
    // would be read as two records.
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    std::replace(reason.begin(), reason.end(), '\r', ' ');
    return line + "," + CsvCell(reason);
}

// The commas on both sides are part of the match, so the second cell must be exactly "ok":
// "7,ok,0.120," passes and "7,failed,0.120," does not.
bool SummaryLineSucceeded(std::string_view line) {
    const auto comma = line.find(',');
    return comma != std::string_view::npos && line.substr(comma).starts_with(",ok,");
}

// The empty values keep the error in its own column: run 7 with two variables gives
// "7,failed,0.500,,,reason".
std::string FailedSummaryLine(std::size_t run, double wallTime, std::size_t variables, const std::string& error) {
    return SummaryLine(run, false, wallTime, std::vector<std::string>(variables), error);
}

// An existing but empty file gives a Summary with an empty header and no entries, not nullopt.
std::optional<Summary> ReadSummary(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Summary summary;
    std::size_t position = 0;
    bool first = true;
    for (std::size_t end; (end = text.find('\n', position)) != std::string::npos; position = end + 1) {
        const std::string line = text.substr(position, end - position);
        if (first) {
            summary.header = line;
            first = false;
            continue;
        }
        const auto cells = SplitCsvLine(line);
        // The cell count is tested first; a run that parses therefore also means that cells[1]
        // exists.
        const auto run = cells.size() >= 2 ? ParseRun(cells[0]) : std::nullopt;
        if (!run || (cells[1] != "ok" && cells[1] != "failed")) {
            throw ToolError(path.string() + " holds a line that is not a run's summary: " + line);
        }
        summary.entries.push_back({*run, cells[1] == "ok", line});
    }
    return summary;
}

void WriteFileAtomically(const fs::path& path, const std::string& text) {
    OutputFile file(path);
    std::fwrite(text.data(), 1, text.size(), file.stream());
    file.Commit();
}

void WriteSummary(const fs::path& path, const std::string& header, std::vector<SummaryEntry> entries) {
    // Stable, so lines with the same run number keep the order in which they came. The entries are
    // a copy, and the caller's own order does not change.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.run < b.run; });
    std::string text = header + "\n";
    for (const auto& entry : entries) text += entry.line + "\n";
    WriteFileAtomically(path, text);
}

// Append mode keeps the lines a file already has. No header is written here.
SummaryJournal::SummaryJournal(const fs::path& path) : path_(path), file_(std::fopen(path.c_str(), "a")) {
    if (!file_) throw ToolError("cannot write " + path.string() + ": " + std::strerror(errno));
}

void SummaryJournal::Append(const std::string& line) {
    // Success means that the line reached the buffer; a full disk may show up only at Flush.
    if (std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() || std::fputc('\n', file_.get()) == EOF) {
        throw ToolError("cannot write " + path_.string());
    }
}

void SummaryJournal::Flush() {
    if (std::fflush(file_.get()) != 0) throw ToolError("cannot write " + path_.string());
}

std::vector<SummaryEntry> MergeShards(const fs::path& folder) {
    if (!fs::is_regular_file(TablePath(folder))) {
        throw ToolError(folder.string() + " holds no sweep: its table.csv is missing");
    }
    const RunTable table(TablePath(folder));
    // The whole file name must match, so summary.csv itself is not taken for a shard.
    static const std::regex shardName(R"(summary\.shard-\d+-of-\d+\.csv)");
    std::vector<fs::path> shards;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (std::regex_match(item.path().filename().string(), shardName)) shards.push_back(item.path());
    }
    if (shards.empty()) throw ToolError(folder.string() + " holds no shard summaries (summary.shard-K-of-N.csv)");
    // A directory is listed in no fixed order; sorting makes messages and merged entries
    // repeatable. The order is that of text: shard-10 comes before shard-2.
    std::sort(shards.begin(), shards.end());

    std::string header;
    std::vector<SummaryEntry> entries;
    // Indexed by run number, with index 0 unused. ReadSummary lets no run 0 through, and runs
    // beyond the table are set aside below before they could index past the end.
    std::vector<int> seen(table.runs() + 1, 0);
    std::vector<std::size_t> unknown;
    for (const auto& shard : shards) {
        const auto summary = ReadSummary(shard);
        if (header.empty()) header = summary->header;
        if (summary->header != header) {
            throw ToolError(shard.string() + " has other columns than " + shards.front().string());
        }
        for (const auto& entry : summary->entries) {
            if (entry.run > table.runs()) {
                unknown.push_back(entry.run);
                continue;
            }
            ++seen[entry.run];
            entries.push_back(entry);
        }
    }
    // Faults are collected rather than thrown at the first one, so a single message names them
    // all.
    std::vector<std::size_t> missing;
    std::vector<std::size_t> repeated;
    std::vector<std::size_t> withoutResult;
    for (std::size_t run = 1; run <= table.runs(); ++run) {
        if (seen[run] == 0) missing.push_back(run);
        if (seen[run] > 1) repeated.push_back(run);
    }
    for (const auto& entry : entries) {
        // A failed run is not expected to have a file under this name. A run that succeeded twice
        // is listed twice here.
        if (entry.ok && !fs::is_regular_file(RunResultPath(folder, entry.run))) withoutResult.push_back(entry.run);
    }
    std::vector<std::string> faults;
    if (!missing.empty()) faults.push_back(RunList(missing) + " did not run");
    if (!repeated.empty()) faults.push_back(RunList(repeated) + " ran more than once");
    if (!unknown.empty()) faults.push_back(RunList(unknown) + (unknown.size() == 1 ? " is" : " are") + " not in the table");
    if (!withoutResult.empty()) {
        faults.push_back(RunList(withoutResult) + " succeeded but " +
                         (withoutResult.size() == 1 ? "lacks its result file" : "lack their result files"));
    }
    if (!faults.empty()) {
        std::string line = "cannot merge " + folder.string() + ": ";
        for (std::size_t i = 0; i < faults.size(); ++i) {
            if (i > 0) line += "; ";
            line += faults[i];
        }
        throw ToolError(line);
    }
    // Reached only when all checks passed, so a refused merge leaves an earlier summary.csv as it
    // was. The returned entries stay in shard order, since WriteSummary sorts its own copy.
    WriteSummary(SummaryPath(folder, 0, 0), header, entries);
    return entries;
}

}  // namespace corvane::sim
