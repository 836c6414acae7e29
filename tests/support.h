// Shared test fixtures: the four deliverables with their model constants, and
// a loaded library with a recording logger and the counting allocator.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ostream>
#include <filesystem>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "host/callbacks.h"
#include "host/library.h"
#include "host/platform.h"
#include "models/j1/j1.h"
#include "models/sd1/sd1.h"
#include "runtime/status.h"

namespace corvane::test {

// Makes a folder the working folder for the life of the object: the
// libraries take a relative result file name from it.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(previous_); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

struct Deliverable {
    const Model* model;
    host::Interface kind;
    const char* name() const { return model->modelIdentifier; }
    const ModelConstants& constants() const { return model->constants; }
};

// Shows a parameter by its library name in failure messages.
inline void PrintTo(const Deliverable& deliverable, std::ostream* os) { *os << deliverable.name(); }

inline const std::array<Deliverable, 4> kDeliverables = {{
    {&j1::kModelExchange, host::Interface::ModelExchange},
    {&j1::kCoSimulation, host::Interface::CoSimulation},
    {&sd1::kModelExchange, host::Interface::ModelExchange},
    {&sd1::kCoSimulation, host::Interface::CoSimulation},
}};

// The folder of the libraries under test: the build's own, or the folder the
// environment variable CORVANE_FMU_LIBRARY_DIR names (libraries built some
// other way, such as from an archive's sources).
inline std::filesystem::path LibraryDirectory() {
    const char* chosen = std::getenv("CORVANE_FMU_LIBRARY_DIR");
    return chosen != nullptr && *chosen != '\0' ? std::filesystem::path(chosen) : std::filesystem::path(CORVANE_FMU_LIBRARY_DIR);
}

inline std::filesystem::path LibraryPath(const Model& model) {
    return LibraryDirectory() / (std::string(model.modelIdentifier) + host::platform::LibrarySuffix());
}

// The FMI 3.0 library of the same model identifier, always the build's own:
// the archives' sources build only the FMI 2.0 libraries.
inline std::filesystem::path Fmi3LibraryPath(const Model& model) {
    return std::filesystem::path(CORVANE_FMI3_LIBRARY_DIR) /
           (std::string(model.modelIdentifier) + host::platform::LibrarySuffix());
}

// Names the parameterized cases after the library.
struct DeliverableName {
    std::string operator()(const testing::TestParamInfo<Deliverable>& info) const { return info.param.name(); }
};

// Names table-driven cases after the `name` member of their row.
struct RowName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<Row>& row) const {
        return row.param.name;
    }
};

// Names cases of every library crossed with a table: the library, then the row's `name`.
struct DeliverableRowName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<std::tuple<Deliverable, Row>>& info) const {
        return std::string(std::get<0>(info.param).name()) + "_" + std::get<1>(info.param).name;
    }
};

// One loaded library, its logger, and the instances a test made (freed at the end).
class LoadedFmu {
public:
    explicit LoadedFmu(const Deliverable& deliverable)
        : deliverable_(deliverable), library_(LibraryPath(*deliverable.model), deliverable.kind) {
        host::CountingAllocator::Reset();
        callbacks_ = host::MakeCallbacks(logger_);
    }
    ~LoadedFmu() {
        for (fmi2Component c : instances_) api().fmi2FreeInstance(c);
    }
    LoadedFmu(const LoadedFmu&) = delete;
    LoadedFmu& operator=(const LoadedFmu&) = delete;

    const host::Fmi2Api& api() const { return library_.api(); }
    const host::FmuLibrary& library() const { return library_; }
    host::RecordingLogger& logger() { return logger_; }
    fmi2CallbackFunctions& callbacks() { return callbacks_; }
    const Deliverable& deliverable() const { return deliverable_; }
    const ModelConstants& constants() const { return deliverable_.constants(); }

    // Instantiates with the library's own GUID; the instance is freed with the fixture.
    fmi2Component Instantiate(fmi2Type type, bool loggingOn = false, const char* name = "instance") {
        fmi2Component c = api().fmi2Instantiate(name, type, deliverable_.model->guid, "", &callbacks_, fmi2False,
                                                loggingOn ? fmi2True : fmi2False);
        if (c != nullptr) instances_.push_back(c);
        return c;
    }
    // The library's own kind of instance.
    fmi2Component Instantiate(bool loggingOn = false) {
        return Instantiate(deliverable_.kind == host::Interface::ModelExchange ? fmi2ModelExchange : fmi2CoSimulation,
                           loggingOn);
    }
    // Frees an instance before the fixture ends.
    void Free(fmi2Component c) {
        std::erase(instances_, c);
        api().fmi2FreeInstance(c);
    }

private:
    Deliverable deliverable_;
    host::FmuLibrary library_;
    host::RecordingLogger logger_;
    fmi2CallbackFunctions callbacks_{};
    std::vector<fmi2Component> instances_;
};

// One real variable by value reference; a failed call shows up as a test failure and NaN.
inline double RealValue(LoadedFmu& fmu, fmi2Component c, int reference) {
    const auto vr = static_cast<fmi2ValueReference>(reference);
    double value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(fmu.api().fmi2GetReal(c, &vr, 1, &value), fmi2OK) << "reading value reference " << reference;
    return value;
}

inline fmi2Status SetRealValue(LoadedFmu& fmu, fmi2Component c, int reference, double value) {
    const auto vr = static_cast<fmi2ValueReference>(reference);
    return fmu.api().fmi2SetReal(c, &vr, 1, &value);
}

// fmi2SetupExperiment without a tolerance or a stop time.
inline fmi2Status StartExperiment(LoadedFmu& fmu, fmi2Component c, double startTime = 0.0) {
    return fmu.api().fmi2SetupExperiment(c, fmi2False, 0.0, startTime, fmi2False, 0.0);
}

// Names the result file through the string variable; the file opens at the
// next fmi2SetupExperiment.
inline fmi2Status SetResultFileName(LoadedFmu& fmu, fmi2Component c, const std::string& name) {
    const auto vr = static_cast<fmi2ValueReference>(fmu.constants().stringRef());
    const fmi2String value = name.c_str();
    return fmu.api().fmi2SetString(c, &vr, 1, &value);
}

// One accepted step from time t to t + size, driven as the library's kind is
// driven: fmi2DoStep, or fmi2SetTime and fmi2CompletedIntegratorStep.
inline fmi2Status AcceptStep(LoadedFmu& fmu, fmi2Component c, double t, double size) {
    if (fmu.deliverable().kind == host::Interface::CoSimulation) return fmu.api().fmi2DoStep(c, t, size, fmi2True);
    const fmi2Status timeSet = fmu.api().fmi2SetTime(c, t + size);
    if (timeSet != fmi2OK) return timeSet;
    fmi2Boolean enterEventMode = fmi2False;
    fmi2Boolean terminateSimulation = fmi2False;
    return fmu.api().fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminateSimulation);
}

// A value that, set before initialization, makes the library's initialization
// fail with a model error. SD1 Model Exchange has none: its only failure needs
// a non-finite input, and non-finite start values are skipped.
struct FailingStart {
    Deliverable deliverable;
    int reference;
    double value;
};

inline void PrintTo(const FailingStart& row, std::ostream* os) { *os << row.deliverable.name(); }

inline const std::array<FailingStart, 3> kFailingStarts = {{
    {kDeliverables[0], j1::me::J, 0.0},
    {kDeliverables[1], j1::cs::J, 0.0},
    {kDeliverables[3], sd1::cs::velocityInput, std::numeric_limits<double>::quiet_NaN()},
}};

// A model status for routines run outside a library, with its message in C heap memory.
struct StandaloneStatus {
    StandaloneStatus() = default;
    StandaloneStatus(const StandaloneStatus&) = delete;
    StandaloneStatus& operator=(const StandaloneStatus&) = delete;
    ~StandaloneStatus() { ReleaseModelStatus(status); }
    ModelStatus status{0, {0, 0, nullptr, std::calloc, std::free}};
};

struct FailingStartName {
    std::string operator()(const testing::TestParamInfo<FailingStart>& info) const {
        return info.param.deliverable.name();
    }
};

}  // namespace corvane::test
