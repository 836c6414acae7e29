// The sweep's coordinator: checks the table and the options once, works out
// which runs of its shard are still to do, hands them to worker processes,
// and keeps the summary. A worker that dies takes only its current run with
// it: that run is recorded as failed, the runs queued behind it go to the
// others, and a new worker takes over.
#include "simulator/sweep.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <thread>

#include "host/model_description.h"
#include "simulator/csv.h"
#include "simulator/error_text.h"
#include "simulator/recorder.h"
#include "simulator/session.h"
#include "simulator/sweep_folder.h"
#include "simulator/sweep_progress.h"
#include "simulator/sweep_summary.h"
#include "simulator/sweep_table.h"
#include "simulator/sweep_workers.h"
#include "simulator/validate.h"
#include "simulator/variable_value.h"

namespace corvane::sim {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// While runs are much shorter than this, the coordinator reads the workers'
// replies at most this often instead of waking for each run: on a machine
// with as many workers as cores it takes its time from theirs. Each worker
// then has runs queued for twice the pause, so it never waits for the next.
// As the queue runs out the pauses shorten, so that the workers run out of
// runs together after a few more wake-ups rather than one per run.
constexpr std::chrono::milliseconds kGatherPause(20);
// When it answers each reply, the coordinator may wait this long for a core
// held by busy workers; short runs are queued to cover that.
constexpr std::chrono::milliseconds kReplyLatency(5);

// The runs that keep a worker busy for `span`: at least two, and at most a
// number a worker that dies can hand back without fuss.
std::size_t RunsFor(Clock::duration span, Clock::duration averageRun) {
    const auto runs = span / std::max(averageRun, Clock::duration(1)) + 1;
    return static_cast<std::size_t>(std::clamp<decltype(runs)>(runs, 2, 1000));
}

std::optional<std::size_t> ParseCount(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (*end != '\0' || value < 0) return std::nullopt;
    return static_cast<std::size_t>(value);
}

// The table's copy in the folder ties the folder to one sweep: shards and
// resumed runs must all work from the same table.
void KeepTable(const fs::path& folder, const RunTable& table) {
    const fs::path copy = TablePath(folder);
    if (fs::exists(copy)) {
        const RunTable kept(copy);
        if (kept.text() != table.text()) {
            throw ToolError(folder.string() + " holds the results of another table; choose another --output-dir");
        }
        return;
    }
    WriteFileAtomically(copy, table.text());
}

std::string Seconds(double value) { return FormatReal(value); }

// A worker that died mid-run leaves the result file it was writing under
// its temporary name (see OutputFile); nobody else will remove it.
void RemoveRunTemporaries(const fs::path& folder, std::size_t run) {
    const std::string name = RunResultPath(folder, run).filename().string();
    RemoveTemporaries(folder, [&name](const std::string& temporary) { return temporary == name; });
}

class Coordinator {
public:
    Coordinator(const SweepOptions& options, const SimulateParser& parse) : options_(options), parse_(parse) {}
    void Run();

private:
    struct Worker {
        std::unique_ptr<WorkerProcess> process;
        // Sent and not yet answered, in the order the worker takes them; the
        // first is running since `since`, once the worker has loaded the FMU.
        std::deque<std::size_t> runs;
        Clock::time_point since;
        // Until the worker says it has loaded the FMU, its first run has not
        // started and no --timeout runs. (A load that hangs has already hung
        // the checks, which load the library too.)
        bool loading = true;
        bool warm = false;  // its first run, which includes its start, has ended
        bool timedOut = false;
    };
    void Restart(Worker& worker);
    void Dispatch(Worker& worker, std::size_t depth);
    std::optional<Clock::duration> AverageShortRun() const;
    std::optional<Clock::duration> GatherPause() const;
    std::size_t Depth(std::optional<Clock::duration> pause) const;
    void Record(std::size_t run, std::string line, bool ok);
    void Timed(Worker& worker, Clock::time_point now);
    void Ended(Worker& worker);

    const SweepOptions& options_;
    const SimulateParser& parse_;
    std::vector<std::string> summaryNames_;
    // What a worker process runs.
    std::function<void()> workerMain_;
    std::deque<std::size_t> queue_;
    std::vector<SummaryEntry> entries_;
    std::unique_ptr<SummaryJournal> journal_;
    std::unique_ptr<SweepProgress> progress_;
    std::unique_ptr<SweepLock> lock_;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::size_t workerCount_ = 0;
    // Of the runs that ended, as the coordinator saw them; a worker's first
    // run is left out, as it includes loading the program and the FMU.
    Clock::duration runTime_{};
    std::size_t timedRuns_ = 0;
    bool quiet_ = false;
};

void Coordinator::Run() {
    const RunTable table(options_.table);
    const Shard shard = ResolveShard(options_.shard);
    std::size_t shardRuns = 0;
    for (std::size_t run = 1; run <= table.runs(); ++run) shardRuns += shard.has(run) ? 1 : 0;

    // The workers start first, so that loading the FMU overlaps the checks
    // below; they wait for the summary's variables.
    workerMain_ = [this, &table] { RunSweepWorker(options_, table, parse_); };
    IgnoreBrokenPipes();
    std::vector<Worker> workers(std::min(options_.jobs.value_or(UsableCores()), shardRuns));
    workerCount_ = workers.size();
    for (auto& worker : workers) worker.process = std::make_unique<WorkerProcess>(workerMain_);

    std::vector<std::size_t> runs;
    std::size_t skipped = 0;
    fs::path summaryPath;
    std::string header;
    try {
        // Everything that would fail every run fails here, once, before any starts.
        const SimulationOptions common = parse_(RunArguments(options_, {}));
        // Each row's options are read on a thread of their own while the FMU
        // is checked; a bad row is reported where it was before, after any
        // fault of the FMU or of the table's columns.
        std::exception_ptr rowFault;
        // The first run to set each variable, checked against the model below,
        // and the files rows read besides those given for every run.
        std::map<std::string, std::size_t> settingRuns;
        std::set<fs::path> rowFiles;
        std::vector<SimulationOptions> rowOptions;
        std::jthread rowCheck([&](const std::stop_token& stop) {
            for (std::size_t run = 1; run <= table.runs() && !stop.stop_requested(); ++run) {
                if (!shard.has(run)) continue;
                try {
                    const SimulationOptions row = parse_(RunArguments(options_, table.Arguments(run)));
                    RefuseSingleRunOptions(row);
                    for (const auto& setting : row.settings) settingRuns.emplace(setting.substr(0, setting.find('=')), run);
                    if (row.inputFile && row.inputFile != common.inputFile) rowFiles.insert(*row.inputFile);
                    if (row.loadState && row.loadState != common.loadState) rowFiles.insert(*row.loadState);
                    rowOptions.push_back(row);
                } catch (const std::exception& error) {
                    rowFault = std::make_exception_ptr(
                        ToolError("run " + std::to_string(run) + " of " + options_.table.string() + ": " + error.what()));
                    return;
                } catch (...) {
                    rowFault = std::current_exception();
                    return;
                }
                runs.push_back(run);
            }
        });
        const host::ModelDescription description = CheckAndDescribe(options_.fmu, common.strict);
        quiet_ = common.quiet;
        table.CheckVariables(description);
        for (const auto* variable : SelectVariables(description, options_.summary)) summaryNames_.push_back(variable->name);
        for (auto& worker : workers) worker.process->SendSummaryVariables(summaryNames_);
        rowCheck.join();
        if (rowFault) std::rethrow_exception(rowFault);
        // A result file named by a setting is refused as --result-file is.
        auto refuseResultFile = [&description](const std::string& setting, const std::string& where) {
            const std::string name = setting.substr(0, setting.find('='));
            const auto* variable = description.find(name);
            if (variable != nullptr && NamesResultFile(description, *variable)) {
                throw ToolError(where + name + " names the result file like --result-file, which does not apply "
                                "to a sweep: runs would overwrite each other's file");
            }
        };
        for (const auto& setting : common.settings) refuseResultFile(setting, "");
        for (const auto& [name, run] : settingRuns) {
            refuseResultFile(name, "run " + std::to_string(run) + " of " + options_.table.string() + ": ");
        }
        // Every cell's value, as its run would check it when it starts.
        for (std::size_t i = 0; i < runs.size(); ++i) {
            try {
                ResolveRunTimes(rowOptions[i], description);
                ReadSettings(rowOptions[i].settings, description);
            } catch (const ToolError& error) {
                throw ToolError("run " + std::to_string(runs[i]) + " of " + options_.table.string() + ": " + error.what());
            }
        }

        std::error_code error;
        fs::create_directories(options_.outputDir, error);
        if (error) throw ToolError("cannot create " + options_.outputDir.string() + ": " + error.message());
        lock_ = std::make_unique<SweepLock>(options_.outputDir, shard);
        RemoveStaleTemporaries(options_.outputDir, shard);
        KeepTable(options_.outputDir, table);
        KeepRecord(options_.outputDir, RecordSweep(options_.fmu, common, rowFiles));

        // A run is complete when the summary says it succeeded and its result
        // file, renamed into place only at its end, is there; the rest run again.
        summaryPath = SummaryPath(options_.outputDir, shard.index, shard.count);
        header = SummaryHeader(summaryNames_);
        std::map<std::size_t, SummaryEntry> complete;
        if (const auto previous = ReadSummary(summaryPath)) {
            if (previous->header != header) {
                throw ToolError(summaryPath.string() +
                                " has other columns than this sweep writes; use the same --summary or another --output-dir");
            }
            for (const auto& entry : previous->entries) {
                complete.erase(entry.run);
                if (entry.ok && shard.has(entry.run) && entry.run <= table.runs() &&
                    fs::is_regular_file(RunResultPath(options_.outputDir, entry.run))) {
                    complete.emplace(entry.run, entry);
                }
            }
        }
        for (const auto& [run, entry] : complete) entries_.push_back(entry);
        WriteSummary(summaryPath, header, entries_);
        journal_ = std::make_unique<SummaryJournal>(summaryPath);
        for (const auto run : runs) {
            if (!complete.contains(run)) queue_.push_back(run);
        }
        skipped = runs.size() - queue_.size();
    } catch (...) {
        // Idle workers told there is nothing to do end by themselves and
        // remove their unpacked FMU, which a killed one would leave behind.
        for (auto& worker : workers) worker.process->Finish(std::chrono::seconds(5));
        throw;
    }

    progress_ = std::make_unique<SweepProgress>(queue_.size(), StandardErrorIsTerminal() && !quiet_);
    for (auto& worker : workers) Dispatch(worker, Depth(std::nullopt));
    while (true) {
        std::vector<WorkerProcess*> live;
        std::vector<Worker*> owners;
        for (auto& worker : workers) {
            if (!worker.process) continue;
            live.push_back(worker.process.get());
            owners.push_back(&worker);
        }
        if (live.empty()) break;
        for (const auto position : WaitForReplies(live, std::chrono::milliseconds(200))) {
            Worker& worker = *owners[position];
            const auto now = Clock::now();
            for (auto& line : worker.process->ReadReplies()) {
                if (line.empty()) {
                    // The worker has loaded the FMU: its first run starts now.
                    worker.loading = false;
                    worker.since = now;
                    continue;
                }
                if (worker.runs.empty()) continue;
                Timed(worker, now);
                const bool ok = SummaryLineSucceeded(line);
                Record(worker.runs.front(), std::move(line), ok);
                worker.runs.pop_front();
            }
            if (worker.process->ended()) {
                Ended(worker);
            } else {
                Dispatch(worker, Depth(GatherPause()));
            }
        }
        journal_->Flush();
        if (options_.timeout) {
            // Replies read in gatherings move `since` late by at most the pause.
            const auto limit = std::chrono::duration<double>(*options_.timeout);
            for (auto& worker : workers) {
                const bool running = worker.process && !worker.runs.empty() && !worker.loading;
                if (running && !worker.timedOut && Clock::now() - worker.since > limit) {
                    worker.timedOut = true;
                    worker.process->Kill();
                }
            }
        }
        progress_->Update(done_, failed_);
        if (const auto pause = GatherPause()) {
            // Those not heard from in this round need runs for the pause too.
            const std::size_t depth = Depth(pause);
            for (auto& worker : workers) {
                if (worker.process) Dispatch(worker, depth);
            }
            std::this_thread::sleep_for(*pause);
        }
    }
    progress_->Finish();
    WriteSummary(summaryPath, header, entries_);

    std::fprintf(stderr, "corvane-sim: %s: %zu ran (%zu failed), %zu already complete; summary in %s\n",
                 CountOfRuns(runs.size()).c_str(), done_, failed_, skipped, summaryPath.c_str());
    if (failed_ > 0) {
        throw ToolError(std::to_string(failed_) + " of " + CountOfRuns(done_) + " failed; " +
                        (failed_ == 1 ? "its error is in " : "their errors are in ") + summaryPath.string());
    }
}

void Coordinator::Restart(Worker& worker) {
    // The new worker is a copy of this process: no summary line may wait in
    // its copy of the journal's buffer, which an exit() there would write again.
    journal_->Flush();
    worker.process = std::make_unique<WorkerProcess>(workerMain_);
    worker.timedOut = false;
    worker.loading = true;
    worker.warm = false;
    worker.process->SendSummaryVariables(summaryNames_);
    Dispatch(worker, Depth(GatherPause()));
}

// The mean time of the runs so far, when it is short enough that sending
// runs ahead saves a worker waiting for its next; long runs are sent one at a
// time, so that no run waits behind another while a worker is idle.
std::optional<Clock::duration> Coordinator::AverageShortRun() const {
    if (timedRuns_ == 0) return std::nullopt;
    const auto average = runTime_ / timedRuns_;
    if (average >= std::chrono::milliseconds(100)) return std::nullopt;
    return average;
}

// The pause before the coordinator reads the replies again, while it
// gathers them: kGatherPause, shortened to half the time the queue still
// holds for each worker. Once that is no longer much longer than a run, near
// the queue's end, there is none: the coordinator answers each reply, so
// that the workers run out of runs together.
std::optional<Clock::duration> Coordinator::GatherPause() const {
    const auto average = AverageShortRun();
    if (!average) return std::nullopt;
    const auto left = *average * static_cast<Clock::rep>(queue_.size()) / static_cast<Clock::rep>(workerCount_);
    const Clock::duration pause = std::min<Clock::duration>(kGatherPause, left / 2);
    if (pause <= *average * 8) return std::nullopt;
    return pause;
}

// The runs a worker should have queued: enough for twice the pause while
// the coordinator gathers, else enough to cover its reply latency; one at a
// time while runs are long or not yet timed.
std::size_t Coordinator::Depth(std::optional<Clock::duration> pause) const {
    const auto average = AverageShortRun();
    if (!average) return 1;
    return RunsFor(pause ? 2 * *pause : Clock::duration(kReplyLatency), *average);
}

void Coordinator::Dispatch(Worker& worker, std::size_t depth) {
    // A worker told there are no more runs takes none: runs put back into
    // the queue later, when another worker failed, go to that one's
    // replacement, which Ended starts whenever the queue holds runs.
    if (!worker.process->takesRuns()) return;
    if (worker.runs.empty()) worker.since = Clock::now();
    std::vector<std::size_t> sent;
    while (worker.runs.size() < depth && !queue_.empty()) {
        worker.runs.push_back(queue_.front());
        sent.push_back(queue_.front());
        queue_.pop_front();
    }
    worker.process->Send(sent);
    if (queue_.empty()) worker.process->CloseInput();
}

void Coordinator::Timed(Worker& worker, Clock::time_point now) {
    if (worker.warm) {
        runTime_ += now - worker.since;
        ++timedRuns_;
    }
    worker.warm = true;
    worker.since = now;
}

void Coordinator::Record(std::size_t run, std::string line, bool ok) {
    journal_->Append(line);
    entries_.push_back({run, ok, std::move(line)});
    ++done_;
    if (!ok) ++failed_;
}

void Coordinator::Ended(Worker& worker) {
    const std::string how = worker.process->Reap();
    worker.process.reset();
    if (worker.runs.empty()) return;
    const std::size_t run = worker.runs.front();
    worker.runs.pop_front();
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - worker.since).count();
    Timed(worker, now);
    const std::string reason = worker.timedOut
                                   ? "the run took longer than --timeout " + Seconds(*options_.timeout) + " s"
                                   : "the worker process running it " + how;
    Record(run, FailedSummaryLine(run, seconds, summaryNames_.size(), reason), false);
    RemoveRunTemporaries(options_.outputDir, run);
    // The runs sent ahead never started: they go back to the front of the queue.
    queue_.insert(queue_.begin(), worker.runs.begin(), worker.runs.end());
    worker.runs.clear();
    if (!queue_.empty()) Restart(worker);
}

}  // namespace

Shard ResolveShard(const std::string& text) {
    Shard shard;
    if (!text.empty()) {
        const auto slash = text.find('/');
        const auto index = slash == std::string::npos ? std::nullopt : ParseCount(text.substr(0, slash).c_str());
        const auto count = slash == std::string::npos ? std::nullopt : ParseCount(text.substr(slash + 1).c_str());
        if (!index || !count || *count == 0 || *index >= *count) {
            throw ToolError("bad --shard '" + text + "': expected K/N with 0 <= K < N");
        }
        return {*index, *count};
    }
    const auto id = ParseCount(std::getenv("SLURM_ARRAY_TASK_ID"));
    if (!id) return shard;
    const auto count = ParseCount(std::getenv("SLURM_ARRAY_TASK_COUNT"));
    const auto first = ParseCount(std::getenv("SLURM_ARRAY_TASK_MIN")).value_or(0);
    const auto step = ParseCount(std::getenv("SLURM_ARRAY_TASK_STEP")).value_or(1);
    if (!count || *count == 0 || step == 0 || *id < first || (*id - first) % step != 0 ||
        (*id - first) / step >= *count) {
        throw ToolError("cannot tell this task's shard from the Slurm array variables; give --shard K/N");
    }
    return {(*id - first) / step, *count};
}

std::vector<std::string> RunArguments(const SweepOptions& options, const std::vector<std::string>& row) {
    std::vector<std::string> arguments{options.fmu.string()};
    arguments.insert(arguments.end(), options.simulateArguments.begin(), options.simulateArguments.end());
    arguments.insert(arguments.end(), row.begin(), row.end());
    return arguments;
}

void RefuseSingleRunOptions(const SimulationOptions& options) {
    auto refuse = [](bool given, const char* option, const char* why) {
        if (given) throw ToolError(std::string(option) + " does not apply to a sweep: " + why);
    };
    refuse(options.output.has_value(), "--output", "each run writes its result file into --output-dir");
    refuse(options.plot.has_value() || !options.plotVariables.empty(), "--plot", "plot a run's result file instead");
    refuse(options.saveState.has_value(), "--save-state", "runs would overwrite each other's state");
    refuse(options.resultFile.has_value(), "--result-file", "runs would overwrite each other's file");
    refuse(options.live || options.events, options.live ? "--live" : "--events", "runs print nothing of their own");
}

SweepCommands::SweepCommands(CLI::App& app, CLI::App& simulate, SimulationOptions& simulation) {
    parser_ = [&simulate, &simulation](std::vector<std::string> arguments) {
        // A row's option overrides the same option given for every run.
        for (auto* option : simulate.get_options()) {
            if (option->get_items_expected_max() <= 1) option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
        }
        simulation = {};
        std::reverse(arguments.begin(), arguments.end());  // the order CLI11 takes a vector in
        try {
            simulate.parse(arguments);
        } catch (const CLI::ParseError& error) {
            throw ToolError(DescribeParseError(simulate, error));
        }
        return simulation;
    };
    sweep_ = app.add_subcommand("sweep",
                                "Simulate an FMU once per row of a table, in worker processes (any simulate option "
                                "applies to every run)");
    sweep_->add_option("fmu", options_.fmu, "The .fmu archive")->required();
    sweep_->add_option("--table", options_.table,
                       "CSV file, one run per row; columns name variables to set or simulate options (--stop, ...)")
        ->required();
    sweep_->add_option("--output-dir", options_.outputDir, "Folder of the runs' result files and the summary")
        ->required();
    sweep_->add_option("--jobs", options_.jobs, "Worker processes (default: the usable cores)")
        ->check(CLI::PositiveNumber);
    sweep_->add_option("--summary", options_.summary, "Variables whose final values the summary holds (default: the outputs)")
        ->delimiter(',');
    sweep_->add_option("--shard", options_.shard,
                       "K/N: run only the rows of shard K (from 0) of N (default: Slurm's array task, else all)");
    sweep_->add_option("--timeout", options_.timeout, "Seconds a run may take before it is stopped and failed")
        ->check(CLI::PositiveNumber);
    sweep_->allow_extras();

    merge_ = app.add_subcommand("sweep-merge", "Join the shard summaries of a sweep's output folder into summary.csv");
    merge_->add_option("folder", mergeFolder_, "The --output-dir the shards wrote into")->required();
}

bool SweepCommands::parsed() const { return sweep_->parsed() || merge_->parsed(); }

void SweepCommands::Run() {
    if (merge_->parsed()) {
        const auto entries = MergeShards(mergeFolder_);
        const auto failed = std::count_if(entries.begin(), entries.end(), [](const auto& entry) { return !entry.ok; });
        std::printf("merged %s (%td failed) into %s\n", CountOfRuns(entries.size()).c_str(), failed,
                    SummaryPath(mergeFolder_, 0, 0).c_str());
        return;
    }
    options_.simulateArguments = sweep_->remaining();
    Coordinator(options_, parser_).Run();
}

}  // namespace corvane::sim
