// One simulation run: the opened archive, the loaded library and its
// instance, the user's settings, and the pieces every driver shares (status
// checks, inputs, recording, live packets, progress, snapshots).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "host/fmu_instance.h"
#include "simulator/input_table.h"
#include "simulator/loaded_fmu.h"
#include "simulator/options.h"
#include "simulator/recorder.h"

namespace corvane::sim {

class Session {
public:
    // A run of the loaded FMU, which must be the one `options` names.
    Session(const SimulationOptions& options, LoadedFmu& loaded);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const SimulationOptions& options() const { return options_; }
    const host::ModelDescription& description() const { return loaded_.description(); }
    host::Interface kind() const { return loaded_.kind(); }
    host::FmuInstance& fmu() { return *instance_; }
    double startTime() const { return startTime_; }
    double stopTime() const { return stopTime_; }
    double outputInterval() const { return outputInterval_; }
    std::optional<double> tolerance() const { return tolerance_; }
    const InputTable* inputs() const { return inputs_ ? &*inputs_ : nullptr; }

    // Throws ToolError unless the status is fmi2OK or fmi2Warning; the line
    // carries the library's last error message.
    void Check(fmi2Status status, const char* function);
    // Setup, start values, initialization (and the restored snapshot when one
    // is to be loaded); returns the time the run continues from.
    double Initialize();
    // Sets the table's inputs for time t.
    void ApplyInputs(double t, bool rightLimit);
    void Record(double t);
    void ShowLivePackets();
    void ReportEvent(double t);
    void ReportProgress(double t);
    // Saves the snapshot when asked, terminates, closes the outputs and draws the plot.
    void Finish();

private:
    void ApplySettings();
    double LoadState();
    void SaveState();

    const SimulationOptions& options_;
    LoadedFmu& loaded_;
    host::FmuInstance* instance_ = nullptr;
    bool finished_ = false;
    std::optional<InputTable> inputs_;
    Recorder recorder_;
    std::unique_ptr<host::TemporaryDirectory> plotFolder_;
    std::filesystem::path plotData_;
    std::vector<const host::ScalarVariable*> plotColumns_;
    double startTime_ = 0.0;
    double stopTime_ = 1.0;
    double outputInterval_ = 0.0;
    std::optional<double> tolerance_;
    bool expectHeader_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastProgress_;
};

// The drivers; each runs from the time Initialize returned to the stop time.
void RunModelExchange(Session& session, double from);
void RunCoSimulation(Session& session, double from);

}  // namespace corvane::sim
