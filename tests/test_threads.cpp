// Eight threads, each driving instances of all four libraries side by side
// (the libraries loaded once and shared, as a parallel host does), one of
// them failing on purpose. Every instance's answers (statuses, values,
// messages) are bit-identical to the same runs made one after another on a
// single thread. Built also under ThreadSanitizer (the `tsan` preset), where
// it must run without a race report.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "tests/support.h"

namespace corvane::test {
namespace {

constexpr int kThreads = 8;
constexpr int kSteps = 150;
constexpr double kStep = 0.001;

// One instance and everything it answered, in order.
class Track {
public:
    Track(const host::FmuLibrary& library, const Deliverable& deliverable, const FailingStart* failing, int seed)
        : library_(library), deliverable_(deliverable), failing_(failing), seed_(seed) {
        callbacks_ = host::MakeCallbacks(logger_);
    }
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    void Start() {
        const auto& api = library_.api();
        const bool coSimulation = deliverable_.kind == host::Interface::CoSimulation;
        c_ = api.fmi2Instantiate(deliverable_.name(), coSimulation ? fmi2CoSimulation : fmi2ModelExchange,
                                 deliverable_.model->guid, "", &callbacks_, fmi2False, fmi2False);
        Note(static_cast<std::uint64_t>(c_ != nullptr));
        if (failing_ != nullptr) Status(SetReal(failing_->reference, failing_->value));
        Status(api.fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2False, 0.0));
        Status(api.fmi2EnterInitializationMode(c_));
        Status(api.fmi2ExitInitializationMode(c_));
    }

    // One step of the input ramp, then every variable read back.
    void Step(int k) {
        const auto& api = library_.api();
        const ModelConstants& constants = deliverable_.constants();
        const double t = k * kStep;
        Status(SetReal(constants.inputRef, 0.25 * seed_ + 2.0 * t));
        if (deliverable_.kind == host::Interface::CoSimulation) {
            Status(api.fmi2DoStep(c_, t, kStep, fmi2True));
        } else {
            // Explicit Euler by the host, so every step evaluates the model.
            const auto n = static_cast<std::size_t>(constants.numStates);
            std::vector<double> x(n), dx(n);
            Status(api.fmi2GetContinuousStates(c_, x.data(), n));
            Status(api.fmi2GetDerivatives(c_, dx.data(), n));
            for (std::size_t i = 0; i < n; ++i) x[i] += kStep * dx[i];
            Status(api.fmi2SetTime(c_, t + kStep));
            Status(api.fmi2SetContinuousStates(c_, x.data(), n));
            fmi2Boolean enterEventMode = fmi2False, terminate = fmi2False;
            Status(api.fmi2CompletedIntegratorStep(c_, fmi2True, &enterEventMode, &terminate));
            if (enterEventMode != fmi2False) {
                fmi2EventInfo info{};
                Status(api.fmi2EnterEventMode(c_));
                Status(api.fmi2NewDiscreteStates(c_, &info));
                Status(api.fmi2EnterContinuousTimeMode(c_));
            }
        }
        std::vector<fmi2ValueReference> refs;
        for (int i = 0; i <= constants.numVariables; ++i) refs.push_back(static_cast<fmi2ValueReference>(i));
        std::vector<double> values(refs.size());
        if (Status(api.fmi2GetReal(c_, refs.data(), refs.size(), values.data())) == fmi2OK) {
            for (double v : values) Note(v);
        }
    }

    void Finish() {
        library_.api().fmi2FreeInstance(c_);
        c_ = nullptr;
        for (const auto& record : logger_.records()) {
            Note(static_cast<std::uint64_t>(record.status));
            texts_.push_back(record.category + ": " + record.text);
        }
    }

    const std::vector<std::uint64_t>& answers() const { return answers_; }
    const std::vector<std::string>& texts() const { return texts_; }
    const Deliverable& deliverable() const { return deliverable_; }

private:
    fmi2Status SetReal(int reference, double value) {
        const auto vr = static_cast<fmi2ValueReference>(reference);
        return library_.api().fmi2SetReal(c_, &vr, 1, &value);
    }
    void Note(std::uint64_t value) { answers_.push_back(value); }
    void Note(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        answers_.push_back(bits);
    }
    fmi2Status Status(fmi2Status s) {
        Note(static_cast<std::uint64_t>(s));
        return s;
    }

    const host::FmuLibrary& library_;
    const Deliverable& deliverable_;
    const FailingStart* failing_;
    int seed_;
    host::RecordingLogger logger_;
    fmi2CallbackFunctions callbacks_{};
    fmi2Component c_ = nullptr;
    std::vector<std::uint64_t> answers_;
    std::vector<std::string> texts_;
};

// What one thread drives: an instance of each library plus one that fails,
// all alive together and stepped in turn.
class Job {
public:
    Job(const std::vector<host::FmuLibrary>& libraries, int index) {
        const FailingStart& failing = kFailingStarts[static_cast<std::size_t>(index) % kFailingStarts.size()];
        std::size_t failingLibrary = 0;
        while (kDeliverables[failingLibrary].model != failing.deliverable.model) ++failingLibrary;
        // The failing instance sits among the others, at a place that differs by thread.
        const std::size_t failingAt = static_cast<std::size_t>(index) % (kDeliverables.size() + 1);
        for (std::size_t i = 0, next = 0; i <= kDeliverables.size(); ++i) {
            if (i == failingAt) {
                tracks_.emplace_back(libraries[failingLibrary], kDeliverables[failingLibrary], &failing, index);
            } else {
                tracks_.emplace_back(libraries[next], kDeliverables[next], nullptr, index);
                ++next;
            }
        }
    }

    void Run() {
        for (Track& track : tracks_) track.Start();
        for (int k = 0; k < kSteps; ++k) {
            for (Track& track : tracks_) track.Step(k);
        }
        for (Track& track : tracks_) track.Finish();
    }

    const std::deque<Track>& tracks() const { return tracks_; }

private:
    std::deque<Track> tracks_;  // a deque: tracks hold their logger's address
};

TEST(Threads, EightThreadsAnswerBitForBitAsOneThreadDoes) {
    std::vector<host::FmuLibrary> libraries;
    for (const Deliverable& deliverable : kDeliverables) {
        libraries.emplace_back(LibraryPath(*deliverable.model), deliverable.kind);
    }
    host::CountingAllocator::Reset();

    std::deque<Job> serial, parallel;
    for (int i = 0; i < kThreads; ++i) {
        serial.emplace_back(libraries, i);
        parallel.emplace_back(libraries, i);
    }
    for (Job& job : serial) job.Run();
    {
        std::vector<std::jthread> threads;
        for (Job& job : parallel) threads.emplace_back([&job] { job.Run(); });
    }
    EXPECT_EQ(host::CountingAllocator::LiveBlocks(), 0u);

    for (int i = 0; i < kThreads; ++i) {
        for (std::size_t k = 0; k < serial[i].tracks().size(); ++k) {
            const Track& alone = serial[i].tracks()[k];
            const Track& together = parallel[i].tracks()[k];
            SCOPED_TRACE("thread " + std::to_string(i) + ", instance " + std::to_string(k) + " of " +
                         alone.deliverable().name());
            EXPECT_EQ(together.texts(), alone.texts());
            EXPECT_TRUE(together.answers() == alone.answers()) << "answers differ";
        }
    }
    // The failing instance did fail, and the healthy ones ran through.
    for (const Track& track : serial[0].tracks()) {
        const bool failed = !track.texts().empty();
        EXPECT_EQ(failed, &track == &serial[0].tracks()[0]) << track.deliverable().name();
    }
}

}  // namespace
}  // namespace corvane::test
