/*
 * Carries one simulation run from its options to its finished files. The constructor works out the
 * times and checks options, names, state and targets before it starts the instance. Initialize()
 * sets the model up, restores a saved state and opens the outputs; ApplyInputs(), Record(),
 * ShowLivePackets() and the event and end reports serve the steps; Finish() takes the final
 * values, terminates and completes the files. Check() turns a bad status into a ToolError that
 * carries the last failure LogSink received. time_ and mode_ describe the point reached, and
 * SaveState() stores both.
 */
#include "simulator/session.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "host/callbacks.h"
#include "simulator/csv.h"
#include "simulator/plot.h"
#include "simulator/printable.h"

namespace corvane::sim {
namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.pop_back();
    return text;
}

// The comparison is negated so that NaN fails it; infinity passes it and is caught by the second
// test.
void RequirePositive(double value, const char* what) {
    if (!(value > 0.0) || !std::isfinite(value)) throw ToolError(std::string(what) + " must be a positive number");
}

bool ToStandardOutput(const std::optional<std::filesystem::path>& output) { return output && *output == "-"; }

}  // namespace

// The first String variable in the description's order is taken for the result file name, whatever
// it is called; null when there is none.
const host::ScalarVariable* ResultFileVariable(const host::ModelDescription& description) {
    for (const auto& variable : description.variables) {
        if (variable.type == host::VariableType::String) return &variable;
    }
    return nullptr;
}

// Compares addresses, so `variable` must be the description's own element, not a copy. Unlike
// --result-file, which takes the variable as it is, this also asks for a parameter.
bool NamesResultFile(const host::ModelDescription& description, const host::ScalarVariable& variable) {
    return &variable == ResultFileVariable(description) && variable.causality == "parameter";
}

// Takes each value from the options first, then from the model's default experiment. With neither
// given, the run goes from 0 to 1 with an interval of 1 / 500 = 0.002; a start of 5 alone gives a
// stop of 6.
RunTimes ResolveRunTimes(const SimulationOptions& options, const host::ModelDescription& description) {
    const auto& experiment = description.defaultExperiment;
    RunTimes times;
    times.start = options.startTime.value_or(experiment.startTime.value_or(0.0));
    times.stop = options.stopTime.value_or(experiment.stopTime.value_or(times.start + 1.0));
    // The order test is negated to refuse NaN, and an empty run (stop equal to start) fails too.
    // The fallback interval below divides this difference, so it must be positive.
    if (!std::isfinite(times.start) || !std::isfinite(times.stop) || !(times.stop > times.start)) {
        throw ToolError("the stop time must be a number after the start time");
    }
    if (options.outputInterval) {
        times.outputInterval = *options.outputInterval;
    } else if (experiment.stepSize && *experiment.stepSize > 0.0) {
        times.outputInterval = *experiment.stepSize;
    } else {
        times.outputInterval = (times.stop - times.start) / 500.0;
    }
    RequirePositive(times.outputInterval, "the output interval");
    times.tolerance = options.tolerance;
    // A tolerance of zero or less in the description is ignored, while one the user gave is
    // refused below. Without either it stays unset.
    if (!times.tolerance && experiment.tolerance && *experiment.tolerance > 0.0) times.tolerance = experiment.tolerance;
    if (times.tolerance) RequirePositive(*times.tolerance, "the tolerance");
    if (options.step) RequirePositive(*options.step, "the step");
    return times;
}

void LogSink::Callback(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                       fmi2String category, fmi2String message, ...) {
    std::va_list args;
    va_start(args, message);
    const std::string text = host::FormatLogMessage(message, args);
    va_end(args);
    auto* sink = static_cast<LogSink*>(environment);
    if (sink == nullptr) return;
    sink->Receive(text, instanceName, status, category);
}

// FMI 3.0 hands over a finished message and no instance name, so the name comes from the sink.
void LogSink::Fmi3Callback(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
                           fmi3String message) {
    auto* sink = static_cast<LogSink*>(environment);
    if (sink == nullptr) return;
    // The statuses have the same values in both versions.
    sink->Receive(message != nullptr ? message : "", sink->instanceName.c_str(), static_cast<fmi2Status>(status),
                  category);
}

void LogSink::Receive(const std::string& message, const char* instance, fmi2Status status, const char* category) {
    // The library's text is shown escaped: it is the FMU's to choose.
    const std::string text = Printable(Trimmed(message));
    const std::string kind = category != nullptr ? category : "";
    if (echo) std::fprintf(stderr, "[%s] %s: %s\n", kind.c_str(), instance != nullptr ? instance : "", text.c_str());
    // A discarded call is a failure of the model as much as an error: its
    // message is the reason the run fails, not a warning beside it.
    if (kind == "error" || status >= fmi2Discard) {
        // Each failure replaces the one before. Check() adds it to its message and ModelEnded()
        // throws it, so it is not printed here as a warning.
        lastError = text;
    } else if (!echo && (kind == "warning" || status == fmi2Warning)) {
        std::fprintf(stderr, "corvane-sim: warning: %s\n", text.c_str());
    }
}

// The order matters: the times come first because the row limit and CheckStateFits() need them,
// and the instance starts last, so a refused option costs no run.
Session::Session(const SimulationOptions& options, LoadedFmu& loaded)
    : options_(options), loaded_(loaded), deadline_(options.timeout) {
    const auto& md = loaded.description();
    // Everything the user gave is checked here, before any file of theirs is touched.
    const RunTimes times = ResolveRunTimes(options, md);
    startTime_ = times.start;
    stopTime_ = times.stop;
    outputInterval_ = times.outputInterval;
    tolerance_ = times.tolerance;
    // One row per output interval and one at the start; events add a few more.
    const double plannedRows = std::floor((stopTime_ - startTime_) / outputInterval_) + 1.0;
    // A run from 0 to 1 every 0.25 plans 4 + 1 = 5 rows. A tiny interval can overflow the quotient
    // to infinity, which the comparison refuses as well.
    if (!(plannedRows <= static_cast<double>(options.maxRows))) {
        const std::string rows = std::isfinite(plannedRows) ? FormatReal(plannedRows) : "unboundedly many";
        throw ToolError("the run would write " + rows + " rows ((stop - start) / output interval), " +
                        "more than --max-rows " + std::to_string(options.maxRows) +
                        "; raise the output interval or --max-rows");
    }
    settings_ = ReadSettings(options.settings, md);
    for (const auto& setting : settings_) {
        // Set by name, the result file is checked as --result-file's is.
        if (NamesResultFile(md, *setting.variable)) CheckWritable(setting.text, "the result file");
    }
    if (options.inputFile) inputs_.emplace(*options.inputFile, md);
    // Names are checked even when nothing is written, so a typo never passes silently.
    columns_ = SelectVariables(md, options.variables);
    SelectVariables(md, options.plotVariables);
    if (options.plot) {
        PlotTerminal(*options.plot);
        for (const auto* variable : SelectVariables(md, options.plotVariables.empty() ? options.variables
                                                                                     : options.plotVariables)) {
            // A curve per scalar number; texts, bytes and arrays are not drawn.
            if (variable->type != host::VariableType::String && variable->type != host::VariableType::Binary &&
                variable->dimensions.empty()) {
                plotColumns_.push_back(variable);
            }
        }
        if (plotColumns_.empty()) throw ToolError("nothing to plot: no numeric variable selected");
    }
    if (options.loadState) {
        stateToLoad_ = ReadStateFile(*options.loadState);
        CheckStateFits(*stateToLoad_, *options.loadState);
    }
    if (options.live && !loaded.hasLiveChannel()) {
        throw ToolError("--live: " + options.fmu.string() +
                        " has no live data channel (it exports no getCorvaneVideoDataLength and getCorvaneVideoData)");
    }
    // A target the run cannot write is refused now rather than after the run.
    if (options.output && !ToStandardOutput(options.output)) CheckWritable(*options.output, "");
    if (options.plot) CheckWritable(*options.plot, "");
    if (options.saveState) CheckWritable(*options.saveState, "");
    // The library opens its result file silently or not at all.
    if (options.resultFile) CheckWritable(*options.resultFile, "the result file");
    // Rows own standard output here, so live packets and event lines go to standard error and the
    // CSV stays readable by a program.
    if (ToStandardOutput(options.output)) notes_ = stderr;

    instance_ = &loaded.StartRun(options.debugLogging, options.logCalls ? stderr : nullptr);
    if (options.debugLogging) Check(instance_->setDebugLogging(true), host::Call::SetDebugLogging);
}

// plotStream_ is still set only when Finish() did not get to close it. finished_ tells EndRun()
// whether terminate() has succeeded.
Session::~Session() {
    if (plotStream_ != nullptr) std::fclose(plotStream_);
    loaded_.EndRun(finished_);
}

// OK and Warning pass; anything else throws. The reason added is the last failure the log
// received, if there is one.
void Session::Check(fmi2Status status, const char* function) {
    if (status == fmi2OK || status == fmi2Warning) return;
    std::string line = std::string(function) + " returned " + (instance_ != nullptr ? instance_->statusName(status) : host::StatusName(status));
    const std::string& reason = loaded_.log().lastError;
    if (!reason.empty()) line += ": " + reason;
    throw ToolError(line);
}

void Session::ApplySettings() {
    // One call per setting, in the order given: a later one may override an earlier.
    SetBatch batch;
    for (const auto& setting : settings_) {
        batch.clear();
        batch.reference(*setting.variable);
        ValueToSet value;
        value.number = setting.value.number;
        value.whole = setting.value.whole;
        // The batch is given pointers into settings_, which must stay unchanged until apply()
        // returns.
        value.text = setting.text.c_str();
        value.binary = {setting.value.bytes.data(), setting.value.bytes.size()};
        batch.add(setting.variable->type, value);
        batch.apply(*instance_, [this](fmi2Status status, const char* function) { Check(status, function); });
    }
}

// Keeps to the order FMI asks for: start values, experiment set-up and inputs, then initialization
// mode entered and left. Returns the time the run goes on from, which is the restored time when a
// state is loaded.
double Session::Initialize() {
    if (options_.resultFile) {
        const host::ScalarVariable* name = ResultFileVariable(description());
        if (name == nullptr) throw ToolError("the model has no String variable to take the result file name");
        const fmi2ValueReference vr[] = {name->valueReference};
        const char* value[] = {options_.resultFile->c_str()};
        Check(instance_->set<host::VariableType::String>(vr, value), host::Call::Set, host::VariableType::String);
    }
    ApplySettings();
    // The library opens its result file here, so the name must already be set.
    // A snapshot carries the experiment's stop time, so a run whose state is
    // saved for a later continuation leaves it open.
    const std::optional<double> stop = options_.saveState ? std::nullopt : std::optional<double>(stopTime_);
    Check(instance_->setupExperiment(tolerance_, startTime_, stop), host::Call::SetupExperiment);
    // The start counts as an event: inputs take their value after a jump at startTime_, discrete
    // ones included.
    ApplyInputs(startTime_, true, true);
    Check(instance_->enterInitializationMode(), host::Call::EnterInitializationMode);
    expectHeader_ = true;
    if (options_.live) {
        // The header is filled from the model's values when it is fetched;
        // without a result file a library initializes only on the first call
        // that needs values, so one read makes the header show the parameters
        // the run uses rather than ones not yet initialized.
        for (const auto& variable : description().variables) {
            if (variable.type != host::VariableType::Real || !variable.dimensions.empty()) continue;
            const fmi2ValueReference vr[] = {variable.valueReference};
            double value[] = {0.0};
            Check(instance_->get<host::VariableType::Real>(vr, value), host::Call::Get);
            break;
        }
    }
    ShowLivePackets();
    Check(instance_->exitInitializationMode(), host::Call::ExitInitializationMode);
    ShowLivePackets();
    // Set before LoadState(), which replaces it by the saved mode; the other order would lose that
    // mode.
    mode_ = kind() == host::Interface::ModelExchange ? FmuMode::Event : FmuMode::StepComplete;
    const double from = stateToLoad_ ? LoadState() : startTime_;
    // Comes after initialization and restore, so a failure in either opens no output file.
    OpenOutputs();
    progress_ = std::make_unique<ProgressBar>(from, stopTime_, !options_.quiet);
    return from;
}

void Session::OpenOutputs() {
    if (ToStandardOutput(options_.output)) {
        recorder_.addStream(stdout, columns_, Recorder::Delivery::Rows);
    } else if (options_.output) {
        output_ = std::make_unique<OutputFile>(*options_.output);
        recorder_.addStream(output_->stream(), columns_, Recorder::Delivery::Blocks);
    }
    if (options_.plot) {
        plotFolder_ = std::make_unique<host::TemporaryDirectory>("corvane-plot");
        plotData_ = plotFolder_->path() / "data.csv";
        plotStream_ = std::fopen(plotData_.c_str(), "w");
        if (plotStream_ == nullptr) throw ToolError("cannot create the plot data " + plotData_.string());
        recorder_.addStream(plotStream_, plotColumns_, Recorder::Delivery::Blocks);
    }
    // This recorder has no streams and is sampled once in Finish(), so final values exist even
    // when no output was asked for.
    finals_.watch(columns_);
}

void Session::ApplyInputs(double t, bool rightLimit, bool discrete) {
    if (!inputs_) return;
    inputs_->apply(*instance_, t, rightLimit, discrete,
                   [this](fmi2Status status, const char* function) { Check(status, function); });
}

// time_ moves only after the rows are recorded, so after a failed read it still holds the earlier
// point.
void Session::Record(double t) {
    recorder_.record(*instance_, t);
    time_ = t;
}

void Session::ShowLivePackets() {
    if (!options_.live) return;
    const auto packet = instance_->fetchVideoPacket();
    if (!packet || packet->empty()) return;
    // A first value of -1e10 marks text. A packet of 3 doubles leaves (3 - 1) * 8 = 16 bytes, and
    // strnlen() stops there when no zero byte ends the text.
    if ((*packet)[0] == -1e10) {
        // The text follows the marker as raw bytes, eight to a double.
        const auto* bytes = reinterpret_cast<const char*>(packet->data() + 1);
        const std::size_t capacity = (packet->size() - 1) * sizeof(double);
        std::fprintf(notes_, "live message: %s\n", Printable(Trimmed(std::string(bytes, strnlen(bytes, capacity)))).c_str());
        return;
    }
    // A message returned above without touching expectHeader_, so the first packet of numbers is
    // the header even after a text.
    std::string line = expectHeader_ ? "live header:" : "live sample:";
    expectHeader_ = false;
    for (const double value : *packet) {
        line += ' ';
        line += FormatReal(value);
    }
    std::fprintf(notes_, "%s\n", line.c_str());
}

void Session::ReportEvent(double t) {
    if (options_.events) std::fprintf(notes_, "event at t=%.17g\n", t);
}

void Session::ModelEnded(double t) {
    // Set even when no row was recorded at `t`, because Finish() samples and reports at time_.
    time_ = t;
    // A model that stops the run because it failed says so in a message of
    // its own: the run failed, with the model's reason, whichever way the
    // model said it stopped.
    if (const std::string& failure = loaded_.log().lastError; !failure.empty()) throw ToolError(failure);
    endedByModel_ = true;
    progress_->finish(t);
    std::fprintf(stderr, "corvane-sim: the model ended the simulation at t = %s\n", FormatReal(t).c_str());
}

void Session::TimedOut(double t) {
    throw ToolError("the run took longer than --timeout " + FormatReal(*options_.timeout) + " s; it reached t = " +
                    FormatReal(t));
}

// The identifier is that of the interface in use, since one FMU may carry both under different
// names; it is empty when the description lacks the interface.
StateIdentity Session::Identity() const {
    const bool me = kind() == host::Interface::ModelExchange;
    const auto& element = me ? description().modelExchange : description().coSimulation;
    return {description().isFmi3() ? "3.0" : "2.0", description().guid, element ? element->modelIdentifier : "",
            me ? "model-exchange" : "co-simulation"};
}

// A state without identity or time skips the matching check. The version is compared first, so its
// more exact message wins over the general mismatch.
void Session::CheckStateFits(const SavedState& state, const std::filesystem::path& path) const {
    const std::string file = "state file " + path.string() + ": ";
    if (state.identity && state.identity->fmiVersion != Identity().fmiVersion) {
        throw ToolError(file + "saved by an FMI " + state.identity->fmiVersion + " FMU (" +
                        state.identity->modelIdentifier + "), not by an FMI " + Identity().fmiVersion +
                        " FMU like this one: a state moves only between FMUs of one FMI version");
    }
    if (state.identity && *state.identity != Identity()) {
        const auto& saved = *state.identity;
        const auto ours = Identity();
        throw ToolError(file + "saved by " + saved.modelIdentifier + " (" + saved.kind + ", GUID " + saved.guid +
                        "), not by this FMU's " + ours.modelIdentifier + " (" + ours.kind + ", GUID " + ours.guid + ")");
    }
    // From its time on the run goes to the stop time; a time outside the run
    // would make it end at once or integrate backwards.
    if (state.time && !(*state.time >= startTime_ && *state.time < stopTime_)) {
        // For a run from 0 to 10, a state at 0 is accepted and one at 10 refused, since nothing
        // would be left to run. The negated test refuses NaN too.
        throw ToolError(file + "its time " + FormatReal(*state.time) + " is not inside this run (from " +
                        FormatReal(startTime_) + " to before " + FormatReal(stopTime_) + ")");
    }
}

double Session::LoadState() {
    void* state = nullptr;
    Check(instance_->deSerializeFMUstate(stateToLoad_->bytes, &state), host::Call::DeserializeFMUState);
    const fmi2Status status = instance_->setFMUstate(state);
    // Freed before the status is checked, because Check() may throw and the state would leak.
    instance_->freeFMUstate(&state);
    Check(status, host::Call::SetFMUState);
    restored_ = std::move(stateToLoad_);
    // A moved-from optional still holds a value, so it is emptied by hand.
    stateToLoad_.reset();
    mode_ = restored_->mode;
    if (restored_->time) return *restored_->time;
    for (const auto& variable : description().variables) {
        if (variable.causality != "independent") continue;
        const fmi2ValueReference vr[] = {variable.valueReference};
        double value[] = {0.0};
        Check(instance_->get<host::VariableType::Real>(vr, value), host::Call::Get);
        return value[0];
    }
    throw ToolError("cannot tell the restored time: the state file has none and the model has no independent variable");
}

void Session::SaveState() {
    SavedState saved{Identity(), mode_, time_, nextEventTime_, {}};
    void* state = nullptr;
    Check(instance_->getFMUstate(&state), host::Call::GetFMUState);
    std::size_t size = 0;
    fmi2Status status = instance_->serializedFMUstateSize(state, &size);
    saved.bytes.resize(size);
    // Serialized only when the size call succeeded, as `size` sizes the buffer; otherwise the
    // failing status is kept for Check() below.
    if (status == fmi2OK || status == fmi2Warning) status = instance_->serializeFMUstate(state, saved.bytes);
    instance_->freeFMUstate(&state);
    Check(status, host::Call::SerializeFMUState);
    const auto bytes = EncodeState(saved);
    OutputFile file(*options_.saveState);
    std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
    file.Commit();
}

// The final values and the saved state are taken while the model is still running, before
// terminate() ends it. The rows and the plot are completed only after that succeeded.
RunSummary Session::Finish() {
    RunSummary summary;
    summary.endTime = time_;
    summary.endedByModel = endedByModel_;
    finals_.sample(*instance_, time_);
    for (const auto* variable : columns_) summary.finalValues.emplace_back(variable->name, finals_.text(variable));
    if (options_.saveState) SaveState();
    Check(instance_->terminate(), host::Call::Terminate);
    // Set at once, so the destructor reports a terminated instance to EndRun() even when writing a
    // file fails below.
    finished_ = true;
    progress_->finish(time_);
    recorder_.flush();
    if (ToStandardOutput(options_.output)) std::fflush(stdout);
    if (output_) output_->Commit();
    if (options_.plot) {
        const bool written = std::fclose(plotStream_) == 0;
        // Cleared before the throw, or the destructor would close the stream twice.
        plotStream_ = nullptr;
        if (!written) throw ToolError("cannot write the plot data " + plotData_.string());
        PlotLabels labels{description().modelName, {}};
        for (const auto& variable : description().variables) {
            if (variable.causality == "independent") labels.timeUnit = variable.unit;
        }
        OutputFile image(*options_.plot);
        // Reads the data just closed and draws into the image's temporary path; a throw skips the
        // commit.
        DrawPlot(*options_.plot, image.temporary(), plotData_, plotColumns_, labels, plotFolder_->path());
        image.Commit();
    }
    return summary;
}

// Gives nothing when there is no output file or no row beyond the header. A failure also gives
// nothing rather than an exception, so the error that ended the run can still be reported.
std::optional<std::filesystem::path> Session::KeepPartialRows() {
    if (!output_ || recorder_.rows() == 0) return std::nullopt;
    try {
        recorder_.flush();
        return output_->KeepPartial();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace corvane::sim
