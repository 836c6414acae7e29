// One simulation run: the opened archive, the loaded library and its
// instance, the user's settings, and the pieces every driver shares (status
// checks, inputs, recording, live packets, progress, snapshots, the result
// files).
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "host/instance.h"
#include "simulator/deadline.h"
#include "simulator/input_table.h"
#include "simulator/loaded_fmu.h"
#include "simulator/options.h"
#include "simulator/output_file.h"
#include "simulator/progress.h"
#include "simulator/recorder.h"
#include "simulator/state_file.h"
#include "simulator/variable_value.h"

namespace corvane::sim {

// The String variable --result-file sets: the model's first.
const host::ScalarVariable* ResultFileVariable(const host::ModelDescription& description);
// Whether setting `variable` names a file the library writes: it is the
// parameter --result-file sets (a String input of that kind is data, not a name).
bool NamesResultFile(const host::ModelDescription& description, const host::ScalarVariable& variable);
// When a run starts and stops, how often it writes a row and its tolerance:
// the options, else the model's default experiment. Throws ToolError for
// values that make no run.
struct RunTimes {
    double start = 0.0;
    double stop = 1.0;
    double outputInterval = 0.0;
    std::optional<double> tolerance;
};
RunTimes ResolveRunTimes(const SimulationOptions& options, const host::ModelDescription& description);

class Session {
public:
    // A run of the loaded FMU, which must be the one `options` names. Checks
    // every option, setting, input table and state file, and instantiates
    // the model. Touches no file of the user's.
    Session(const SimulationOptions& options, LoadedFmu& loaded);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const SimulationOptions& options() const { return options_; }
    const host::ModelDescription& description() const { return loaded_.description(); }
    host::Interface kind() const { return loaded_.kind(); }
    host::Instance& fmu() { return *instance_; }
    double startTime() const { return startTime_; }
    double stopTime() const { return stopTime_; }
    double outputInterval() const { return outputInterval_; }
    std::optional<double> tolerance() const { return tolerance_; }
    const InputTable* inputs() const { return inputs_ ? &*inputs_ : nullptr; }
    // The state --load-state restored, once Initialize ran.
    const SavedState* restored() const { return restored_ ? &*restored_ : nullptr; }

    // Throws ToolError unless the status is fmi2OK or fmi2Warning; the line
    // carries the library's last error message.
    void Check(fmi2Status status, const char* function);
    // The same, naming the call the way the FMU's FMI version does.
    void Check(fmi2Status status, host::Call call, host::VariableType type = host::VariableType::Real) {
        if (status != fmi2OK && status != fmi2Warning) Check(status, instance_->functionName(call, type));
    }
    // Setup, start values, initialization (and the restored snapshot when one
    // is to be loaded), then opens the result files; returns the time the run
    // continues from.
    double Initialize();
    // Sets the table's inputs for time t; `discrete` false leaves the discrete ones alone.
    void ApplyInputs(double t, bool rightLimit, bool discrete);
    void Record(double t);
    void ShowLivePackets();
    void ReportEvent(double t);
    // Throws ToolError once the run has taken longer than --timeout.
    void CheckDeadline(double t) {
        if (deadline_.passed()) TimedOut(t);
    }
    void ReportProgress(double t) {
        CheckDeadline(t);
        progress_->update(t);
    }
    // The model stopped the run at t: said once on standard error, and the run ends cleanly.
    void ModelEnded(double t);
    // Where the FMU is in its call sequence, kept with a saved state.
    void SetMode(FmuMode mode, std::optional<double> nextEventTime = std::nullopt) {
        mode_ = mode;
        nextEventTime_ = nextEventTime;
    }
    // Saves the snapshot when asked, terminates, moves the result files into place and draws the plot.
    RunSummary Finish();
    // After a failure: keeps the rows written so far under PartialName and
    // returns that name; nothing when no row was written or there is no file.
    std::optional<std::filesystem::path> KeepPartialRows();

private:
    void ApplySettings();
    // Who saves a state in this run, and whether a state to restore fits it.
    StateIdentity Identity() const;
    void CheckStateFits(const SavedState& state, const std::filesystem::path& path) const;
    double LoadState();
    void SaveState();
    void OpenOutputs();
    [[noreturn]] void TimedOut(double t);

    const SimulationOptions& options_;
    LoadedFmu& loaded_;
    host::Instance* instance_ = nullptr;
    bool finished_ = false;
    std::vector<Setting> settings_;
    std::optional<InputTable> inputs_;
    std::optional<SavedState> stateToLoad_;
    std::optional<SavedState> restored_;
    std::vector<const host::ScalarVariable*> columns_;
    std::vector<const host::ScalarVariable*> plotColumns_;
    std::FILE* notes_ = stdout;  // events and live packets; standard error when the CSV goes to standard output
    std::unique_ptr<OutputFile> output_;
    std::unique_ptr<host::TemporaryDirectory> plotFolder_;
    std::filesystem::path plotData_;
    std::FILE* plotStream_ = nullptr;
    Recorder recorder_;
    Recorder finals_;
    std::unique_ptr<ProgressBar> progress_;
    Deadline deadline_;
    FmuMode mode_ = FmuMode::Event;
    std::optional<double> nextEventTime_;
    double startTime_ = 0.0;
    double stopTime_ = 1.0;
    double outputInterval_ = 0.0;
    double time_ = 0.0;  // of the last recorded row
    bool endedByModel_ = false;
    std::optional<double> tolerance_;
    bool expectHeader_ = false;
};

// The drivers; each runs from the time Initialize returned to the stop time.
void RunModelExchange(Session& session, double from);
void RunCoSimulation(Session& session, double from);

}  // namespace corvane::sim
