#include "simulator/session.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/callbacks.h"
#include "simulator/csv.h"
#include "simulator/plot.h"

namespace corvane::sim {
namespace {

std::string Trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) text.pop_back();
    return text;
}

double ParseReal(const std::string& text, const std::string& what) {
    const std::optional<double> value = host::ParseNumber(text);
    if (!value) throw ToolError("bad value '" + text + "' for " + what);
    return *value;
}

void RequirePositive(double value, const char* what) {
    if (!(value > 0.0) || !std::isfinite(value)) throw ToolError(std::string(what) + " must be a positive number");
}

}  // namespace

void LogSink::Callback(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                       fmi2String category, fmi2String message, ...) {
    std::va_list args;
    va_start(args, message);
    const std::string text = Trimmed(host::FormatLogMessage(message, args));
    va_end(args);
    auto* sink = static_cast<LogSink*>(environment);
    if (sink == nullptr) return;
    const std::string kind = category != nullptr ? category : "";
    if (sink->echo) {
        std::fprintf(stderr, "[%s] %s: %s\n", kind.c_str(), instanceName != nullptr ? instanceName : "", text.c_str());
    }
    if (kind == "error" || status >= fmi2Error) {
        sink->lastError = text;
    } else if (!sink->echo && (kind == "warning" || status == fmi2Warning || status == fmi2Discard)) {
        std::fprintf(stderr, "corvane-sim: warning: %s\n", text.c_str());
    }
}

Session::Session(const SimulationOptions& options, LoadedFmu& loaded) : options_(options), loaded_(loaded) {
    const auto& md = loaded.description();
    const auto& experiment = md.defaultExperiment;
    startTime_ = options.startTime.value_or(experiment.startTime.value_or(0.0));
    stopTime_ = options.stopTime.value_or(experiment.stopTime.value_or(startTime_ + 1.0));
    if (!std::isfinite(startTime_) || !std::isfinite(stopTime_) || !(stopTime_ > startTime_)) {
        throw ToolError("the stop time must be a number after the start time");
    }
    if (options.outputInterval) {
        outputInterval_ = *options.outputInterval;
    } else if (experiment.stepSize && *experiment.stepSize > 0.0) {
        outputInterval_ = *experiment.stepSize;
    } else {
        outputInterval_ = (stopTime_ - startTime_) / 500.0;
    }
    RequirePositive(outputInterval_, "the output interval");
    tolerance_ = options.tolerance;
    if (!tolerance_ && experiment.tolerance && *experiment.tolerance > 0.0) tolerance_ = experiment.tolerance;
    if (tolerance_) RequirePositive(*tolerance_, "the tolerance");
    if (options.eulerStep) RequirePositive(*options.eulerStep, "the step");

    if (options.inputFile) inputs_.emplace(*options.inputFile, md);
    // Names are checked even when nothing is written, so a typo never passes silently.
    const auto columns = SelectVariables(md, options.variables);
    SelectVariables(md, options.plotVariables);
    if (options.output) recorder_.addFile(*options.output, columns);
    if (options.plot) {
        for (const auto* variable : SelectVariables(md, options.plotVariables.empty() ? options.variables
                                                                                     : options.plotVariables)) {
            if (variable->type != host::VariableType::String) plotColumns_.push_back(variable);
        }
        if (plotColumns_.empty()) throw ToolError("nothing to plot: no numeric variable selected");
        plotFolder_ = std::make_unique<host::TemporaryDirectory>("corvane-plot");
        plotData_ = plotFolder_->path() / "data.csv";
        recorder_.addFile(plotData_, plotColumns_);
    }

    instance_ = &loaded.StartRun(options.debugLogging, options.logCalls ? stderr : nullptr);
    if (options.debugLogging) Check(instance_->setDebugLogging(true), "fmi2SetDebugLogging");
}

Session::~Session() { loaded_.EndRun(finished_); }

void Session::Check(fmi2Status status, const char* function) {
    if (status == fmi2OK || status == fmi2Warning) return;
    std::string line = std::string(function) + " returned " + host::StatusName(status);
    const std::string& reason = loaded_.log().lastError;
    if (!reason.empty()) line += ": " + reason;
    throw ToolError(line);
}

void Session::ApplySettings() {
    const auto& md = description();
    for (const auto& setting : options_.settings) {
        const auto equals = setting.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw ToolError("bad setting '" + setting + "': expected name=value");
        }
        const std::string name = setting.substr(0, equals);
        const std::string text = setting.substr(equals + 1);
        const auto* variable = md.find(name);
        if (variable == nullptr) throw ToolError("unknown variable '" + name + "'");
        // Only what the model lets the environment choose before initialization.
        const bool settable = variable->variability != "constant" &&
                              (variable->causality == "parameter" || variable->causality == "input" ||
                               (variable->start.has_value() && variable->causality != "independent" &&
                                variable->causality != "calculatedParameter"));
        if (!settable) {
            throw ToolError("variable '" + name + "' cannot be set (causality " + variable->causality +
                            (variable->initial.empty() ? "" : ", initial " + variable->initial) + ")");
        }
        const std::string what = std::string(host::TypeName(variable->type)) + " variable '" + name + "'";
        const fmi2ValueReference vr[] = {variable->valueReference};
        switch (variable->type) {
            case host::VariableType::Real: {
                const fmi2Real value[] = {ParseReal(text, what)};
                Check(instance_->setReal(vr, value), "fmi2SetReal");
                break;
            }
            case host::VariableType::Integer: {
                char* end = nullptr;
                errno = 0;
                const long parsed = std::strtol(text.c_str(), &end, 10);
                if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE || parsed < INT32_MIN ||
                    parsed > INT32_MAX) {
                    throw ToolError("bad value '" + text + "' for " + what);
                }
                const fmi2Integer value[] = {static_cast<fmi2Integer>(parsed)};
                Check(instance_->setInteger(vr, value), "fmi2SetInteger");
                break;
            }
            case host::VariableType::Boolean: {
                if (text != "true" && text != "false" && text != "1" && text != "0") {
                    throw ToolError("bad value '" + text + "' for " + what + " (true, false, 1 or 0)");
                }
                const fmi2Boolean value[] = {text == "true" || text == "1" ? fmi2True : fmi2False};
                Check(instance_->setBoolean(vr, value), "fmi2SetBoolean");
                break;
            }
            case host::VariableType::String: {
                const fmi2String value[] = {text.c_str()};
                Check(instance_->setString(vr, value), "fmi2SetString");
                break;
            }
        }
    }
}

double Session::Initialize() {
    if (options_.resultFile) {
        const host::ScalarVariable* name = nullptr;
        for (const auto& variable : description().variables) {
            if (variable.type == host::VariableType::String) {
                name = &variable;
                break;
            }
        }
        if (name == nullptr) throw ToolError("the model has no String variable to take the result file name");
        const fmi2ValueReference vr[] = {name->valueReference};
        const fmi2String value[] = {options_.resultFile->c_str()};
        Check(instance_->setString(vr, value), "fmi2SetString");
    }
    ApplySettings();
    // The library opens its result file here, so the name must already be set.
    // A snapshot carries the experiment's stop time, so a run whose state is
    // saved for a later continuation leaves it open.
    const std::optional<double> stop = options_.saveState ? std::nullopt : std::optional<double>(stopTime_);
    Check(instance_->setupExperiment(tolerance_, startTime_, stop), "fmi2SetupExperiment");
    ApplyInputs(startTime_, true);
    Check(instance_->enterInitializationMode(), "fmi2EnterInitializationMode");
    expectHeader_ = true;
    ShowLivePackets();
    Check(instance_->exitInitializationMode(), "fmi2ExitInitializationMode");
    ShowLivePackets();
    const double from = options_.loadState ? LoadState() : startTime_;
    started_ = lastProgress_ = std::chrono::steady_clock::now();
    return from;
}

void Session::ApplyInputs(double t, bool rightLimit) {
    if (!inputs_) return;
    const auto values = inputs_->valuesAt(t, rightLimit);
    Check(instance_->setReal(inputs_->valueReferences(), values), "fmi2SetReal");
}

void Session::Record(double t) { recorder_.record(*instance_, t); }

void Session::ShowLivePackets() {
    if (!options_.live) return;
    const auto packet = instance_->fetchVideoPacket();
    if (!packet || packet->empty()) return;
    if ((*packet)[0] == -1e10) {
        // The text follows the marker as raw bytes, eight to a double.
        const auto* bytes = reinterpret_cast<const char*>(packet->data() + 1);
        const std::size_t capacity = (packet->size() - 1) * sizeof(double);
        std::printf("live message: %s\n", Trimmed(std::string(bytes, strnlen(bytes, capacity))).c_str());
        return;
    }
    std::string line = expectHeader_ ? "live header:" : "live sample:";
    expectHeader_ = false;
    for (const double value : *packet) {
        line += ' ';
        line += FormatReal(value);
    }
    std::printf("%s\n", line.c_str());
}

void Session::ReportEvent(double t) {
    if (options_.events) std::printf("event at t=%.17g\n", t);
}

void Session::ReportProgress(double t) {
    const auto now = std::chrono::steady_clock::now();
    if (now - started_ < std::chrono::seconds(1) || now - lastProgress_ < std::chrono::seconds(1)) return;
    lastProgress_ = now;
    std::fprintf(stderr, "corvane-sim: %3.0f%% (t=%g)\n", 100.0 * (t - startTime_) / (stopTime_ - startTime_), t);
}

double Session::LoadState() {
    std::ifstream in(*options_.loadState, std::ios::binary);
    if (!in) throw ToolError("cannot read the state file " + options_.loadState->string());
    const std::vector<fmi2Byte> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) throw ToolError("the state file " + options_.loadState->string() + " is empty");
    fmi2FMUstate state = nullptr;
    Check(instance_->deSerializeFMUstate(bytes, &state), "fmi2DeSerializeFMUstate");
    const fmi2Status restored = instance_->setFMUstate(state);
    instance_->freeFMUstate(&state);
    Check(restored, "fmi2SetFMUstate");
    for (const auto& variable : description().variables) {
        if (variable.causality != "independent") continue;
        const fmi2ValueReference vr[] = {variable.valueReference};
        fmi2Real value[] = {0.0};
        Check(instance_->getReal(vr, value), "fmi2GetReal");
        return value[0];
    }
    throw ToolError("cannot tell the restored time: the model has no independent variable");
}

void Session::SaveState() {
    fmi2FMUstate state = nullptr;
    Check(instance_->getFMUstate(&state), "fmi2GetFMUstate");
    std::size_t size = 0;
    fmi2Status status = instance_->serializedFMUstateSize(state, &size);
    std::vector<fmi2Byte> bytes(size);
    if (status == fmi2OK || status == fmi2Warning) status = instance_->serializeFMUstate(state, bytes);
    instance_->freeFMUstate(&state);
    Check(status, "fmi2SerializeFMUstate");
    std::ofstream out(*options_.saveState, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw ToolError("cannot write the state file " + options_.saveState->string());
}

void Session::Finish() {
    if (options_.saveState) SaveState();
    Check(instance_->terminate(), "fmi2Terminate");
    finished_ = true;
    recorder_.close();
    if (options_.plot) DrawPlot(*options_.plot, plotData_, plotColumns_, plotFolder_->path());
}

}  // namespace corvane::sim
