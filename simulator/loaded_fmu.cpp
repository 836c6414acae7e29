/*
 * Keeps one FMU loaded and hands out an instance per run. The constructor settles the interface
 * and fills exactly one of library_ and fmi3Library_, which later calls test to tell the FMI
 * version. StartRun resets the kept instance or makes a new one, and EndRun has to follow it with
 * a clean result for the instance to be kept.
 */
#include "simulator/loaded_fmu.h"

#include <cstdlib>

#include "host/logged_instance.h"
#include "simulator/options.h"

namespace corvane::sim {
namespace {

host::Interface ChooseInterface(const host::FmuArchive& archive, const std::string& requested) {
    if (requested == "me" || requested == "cs") {
        const auto kind = requested == "me" ? host::Interface::ModelExchange : host::Interface::CoSimulation;
        if (!archive.has(kind)) {
            throw ToolError(std::string("the archive has no ") +
                            (kind == host::Interface::ModelExchange ? "Model Exchange" : "Co-Simulation") + " interface");
        }
        return kind;
    }
    return archive.has(host::Interface::ModelExchange) ? host::Interface::ModelExchange : host::Interface::CoSimulation;
}

}  // namespace

LoadedFmu::LoadedFmu(const std::filesystem::path& archive, const std::string& interface)
    : archive_(archive), kind_(ChooseInterface(archive_, interface)) {
    if (fmi3()) {
        for (const auto& variable : description().variables) {
            if (variable.type == host::VariableType::Clock) {
                throw ToolError("variable '" + variable.name +
                                "' is a Clock: corvane-sim does not run FMUs with clocks");
            }
        }
        fmi3Library_.emplace(archive_.libraryPath(kind_));
    } else {
        library_.emplace(archive_.load(kind_));
    }
    // Both sets of callbacks carry the address of log_, so this object must stay where it is while
    // an instance lives. The null entry is stepFinished, which only asynchronous steps need.
    callbacks_ = {LogSink::Callback, std::calloc, std::free, nullptr, &log_};
    fmi3Callbacks_ = {LogSink::Fmi3Callback, &log_};
}

bool LoadedFmu::hasLiveChannel() const {
    if (fmi3Library_) {
        return fmi3Library_->api().getCorvaneVideoDataLength != nullptr && fmi3Library_->api().getCorvaneVideoData != nullptr;
    }
    return library_->api().getCorvaneVideoDataLength != nullptr && library_->api().getCorvaneVideoData != nullptr;
}

// Members are destroyed in reverse order of declaration, so the instance goes before the log and
// the library it calls into.
LoadedFmu::~LoadedFmu() = default;

host::Instance& LoadedFmu::StartRun(bool debugLogging, std::FILE* callLog) {
    log_.echo = debugLogging;
    log_.lastError.clear();
    // The tests run left to right, so reset is called only on an instance otherwise fit for reuse.
    // Any status but fmi2OK, a warning included, leads to a new instance.
    if (instance_ && (!reusable_ || debugLogging != debugLogging_ || callLog != callLog_ ||
                      !instance_->canReset() || instance_->reset() != fmi2OK)) {
        instance_.reset();
    }
    // Stays false until EndRun reports a clean end, so finishedInstance gives null during the run
    // and after a throw below.
    reusable_ = false;
    if (instance_) return *instance_;
    const auto& md = archive_.description();
    const auto* kindDescription = kind_ == host::Interface::ModelExchange ? &*md.modelExchange : &*md.coSimulation;
    // A failed reset may have logged an error, which must not be appended to a later instantiation
    // failure.
    log_.lastError.clear();
    const fmi2Type type = kind_ == host::Interface::ModelExchange ? fmi2ModelExchange : fmi2CoSimulation;
    log_.instanceName = kindDescription->modelIdentifier;
    try {
        if (fmi3Library_) {
            instance_ = std::make_unique<host::Fmi3Instance>(*fmi3Library_, type, kindDescription->modelIdentifier,
                                                             md.guid, archive_.resourcePath(), fmi3Callbacks_,
                                                             debugLogging);
            if (callLog != nullptr) {
                // LoggedInstance wraps an instance that already exists, so the instantiation call
                // is written to the log here.
                std::fprintf(callLog, "%s(\"%s\", \"%s\", \"%s\", visible=fmi3False, loggingOn=%s) -> instance\n",
                             type == fmi2ModelExchange ? "fmi3InstantiateModelExchange" : "fmi3InstantiateCoSimulation",
                             kindDescription->modelIdentifier.c_str(), md.guid.c_str(), archive_.resourcePath().c_str(),
                             debugLogging ? "fmi3True" : "fmi3False");
                instance_ = std::make_unique<host::LoggedInstance>(std::move(instance_), callLog);
            }
        } else {
            instance_ = std::make_unique<host::FmuInstance>(*library_, type, kindDescription->modelIdentifier, md.guid,
                                                            archive_.resourceUri(), callbacks_, debugLogging, callLog);
        }
    } catch (const std::runtime_error& error) {
        throw ToolError(std::string(error.what()) + (log_.lastError.empty() ? "" : ": " + log_.lastError));
    }
    // Remembered for the next StartRun, which compares both to decide on reuse.
    debugLogging_ = debugLogging;
    callLog_ = callLog;
    return *instance_;
}

void LoadedFmu::EndRun(bool clean) {
    reusable_ = clean;
    if (!clean) instance_.reset();
}

}  // namespace corvane::sim
