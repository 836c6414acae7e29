// Tests typed over the FMI version: the two instance bindings (FmuInstance
// for FMI 2.0, Fmi3Instance for FMI 3.0), the library of either version, and
// a Track, one instance run step by step that keeps everything it showed its
// host: each call's status, every value by its bits, live packets, messages
// and the result file.
#pragma once

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "host/fmi3_instance.h"
#include "host/fmu_instance.h"
#include "tests/support.h"

namespace corvane::test {

using Bindings = testing::Types<host::FmuInstance, host::Fmi3Instance>;

template <typename Binding>
constexpr bool kFmi3 = std::is_same_v<Binding, host::Fmi3Instance>;

template <typename Binding>
const char* VersionName() {
    return kFmi3<Binding> ? "Fmi3" : "Fmi2";
}

// Names typed cases after the FMI version.
struct BindingName {
    template <typename Binding>
    static std::string GetName(int) {
        return VersionName<Binding>();
    }
};

// The deliverable's library of the binding's FMI version.
template <typename Binding>
std::unique_ptr<typename Binding::Library> OpenLibrary(const Deliverable& deliverable) {
    if constexpr (kFmi3<Binding>) {
        return std::make_unique<host::Fmi3Library>(Fmi3LibraryPath(*deliverable.model));
    } else {
        return std::make_unique<host::FmuLibrary>(LibraryPath(*deliverable.model), deliverable.kind);
    }
}

// Callbacks that record every message into `logger`, which is also the
// environment each message comes back with.
template <typename Binding>
typename Binding::Callbacks CallbacksInto(host::RecordingLogger& logger) {
    if constexpr (kFmi3<Binding>) {
        return host::MakeFmi3Callbacks(logger);
    } else {
        return host::MakeCallbacks(logger);
    }
}

inline fmi2Type TypeOf(const Deliverable& deliverable) {
    return deliverable.kind == host::Interface::ModelExchange ? fmi2ModelExchange : fmi2CoSimulation;
}

inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One instance with logging on, its input on the ramp inputOffset + 2 t, run
// in steps of kStep from time 0: initialization (with a failing start value
// when given one), then Model Exchange by explicit Euler with its events
// handled, or Co-Simulation by fmi2DoStep, every variable read after each
// step. Start, the steps and Finish may be interleaved with other tracks'.
template <typename Binding>
class Track {
public:
    static constexpr double kStep = 0.001;

    // `resultFile`, when not empty, is named through the string variable before setup.
    Track(const typename Binding::Library& library, const Deliverable& deliverable, double inputOffset,
          const FailingStart* failing = nullptr, std::filesystem::path resultFile = {})
        : library_(library),
          deliverable_(deliverable),
          inputOffset_(inputOffset),
          failing_(failing),
          resultFile_(std::move(resultFile)),
          callbacks_(CallbacksInto<Binding>(logger_)) {}
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    void Start() {
        const Model& model = *deliverable_.model;
        instance_.emplace(library_, TypeOf(deliverable_), deliverable_.name(), model.guid, "", callbacks_, true);
        if (!resultFile_.empty()) {
            const std::string name = resultFile_.string();
            const auto vr = static_cast<fmi2ValueReference>(model.constants.stringRef());
            const fmi2String value = name.c_str();
            Status(instance_->setString(std::span(&vr, 1), std::span(&value, 1)));
        }
        if (failing_ != nullptr) Status(SetReal(failing_->reference, failing_->value));
        Status(instance_->setupExperiment(std::nullopt, 0.0, std::nullopt));
        Status(instance_->enterInitializationMode());
        Status(instance_->exitInitializationMode());
        if (deliverable_.kind == host::Interface::ModelExchange) {
            // Both versions leave initialization in Event Mode.
            fmi2EventInfo info{};
            info.newDiscreteStatesNeeded = fmi2True;
            while (info.newDiscreteStatesNeeded == fmi2True && Status(instance_->newDiscreteStates(info)) == fmi2OK) {
            }
            Status(instance_->enterContinuousTimeMode());
        }
    }

    // One step from k * kStep, then every variable read back and the live packet taken.
    void Step(int k) {
        const ModelConstants& constants = deliverable_.constants();
        const double t = k * kStep;
        Status(SetReal(constants.inputRef, inputOffset_ + 2.0 * t));
        if (deliverable_.kind == host::Interface::CoSimulation) {
            Status(instance_->doStep(t, kStep, true));
        } else {
            // Explicit Euler by the host, so every step evaluates the model.
            std::vector<double> x(static_cast<std::size_t>(constants.numStates)), dx(x.size());
            Status(instance_->getContinuousStates(x));
            Status(instance_->getDerivatives(dx));
            for (std::size_t i = 0; i < x.size(); ++i) x[i] += kStep * dx[i];
            Status(instance_->setTime(t + kStep));
            Status(instance_->setContinuousStates(x));
            bool enterEventMode = false;
            bool terminate = false;
            Status(instance_->completedIntegratorStep(true, enterEventMode, terminate));
            if (enterEventMode) {
                fmi2EventInfo info{};
                Status(instance_->enterEventMode());
                Status(instance_->newDiscreteStates(info));
                Status(instance_->enterContinuousTimeMode());
            }
        }
        std::vector<fmi2ValueReference> refs;
        for (int i = 0; i <= constants.numVariables; ++i) refs.push_back(static_cast<fmi2ValueReference>(i));
        std::vector<double> values(refs.size());
        if (Status(instance_->getReal(refs, values)) == fmi2OK) {
            for (double v : values) Note(v);
        }
        if (std::optional<std::vector<double>> packet = instance_->fetchVideoPacket()) {
            std::vector<std::uint64_t> bits;
            for (double v : *packet) bits.push_back(std::bit_cast<std::uint64_t>(v));
            packets_.push_back(std::move(bits));
        }
    }

    // Frees the instance (which closes its result file), then keeps its
    // messages and the file's bytes.
    void Finish() {
        instance_.reset();
        for (const auto& record : logger_.records()) {
            Note(static_cast<std::uint64_t>(record.status));
            texts_.push_back(record.category + ": " + record.text);
            if (record.status >= fmi2Error) failed_ = true;
        }
        if (!resultFile_.empty()) resultBytes_ = ReadFileBytes(resultFile_);
    }

    const Deliverable& deliverable() const { return deliverable_; }
    // Every status and value, then every message's status, in order.
    const std::vector<std::uint64_t>& answers() const { return answers_; }
    const std::vector<std::vector<std::uint64_t>>& packets() const { return packets_; }
    const std::vector<std::string>& texts() const { return texts_; }
    const std::string& resultBytes() const { return resultBytes_; }
    // A message of status fmi2Error or worse came.
    bool failed() const { return failed_; }

private:
    fmi2Status SetReal(int reference, double value) {
        const auto vr = static_cast<fmi2ValueReference>(reference);
        return instance_->setReal(std::span(&vr, 1), std::span(&value, 1));
    }
    void Note(std::uint64_t value) { answers_.push_back(value); }
    void Note(double value) { answers_.push_back(std::bit_cast<std::uint64_t>(value)); }
    fmi2Status Status(fmi2Status s) {
        Note(static_cast<std::uint64_t>(s));
        return s;
    }

    const typename Binding::Library& library_;
    const Deliverable& deliverable_;
    double inputOffset_;
    const FailingStart* failing_;
    std::filesystem::path resultFile_;
    host::RecordingLogger logger_;
    typename Binding::Callbacks callbacks_;
    std::optional<Binding> instance_;
    std::vector<std::uint64_t> answers_;
    std::vector<std::vector<std::uint64_t>> packets_;
    std::vector<std::string> texts_;
    std::string resultBytes_;
    bool failed_ = false;
};

}  // namespace corvane::test
