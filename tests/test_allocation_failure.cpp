// A whole lifecycle repeated with the n-th allocation failed, for n = 1, 2, ...
// until none fails: instantiate, name the result file, set up, initialize,
// step, take, size, serialize and deserialize a snapshot, restore it into the
// instance and into a second one that has no name yet (so its text buffer
// grows), reset and free. The call that meets the failure answers fmi2Error
// (NULL for fmi2Instantiate) with an error message; every other call goes on
// as if nothing had happened, the instance reading the same values as a run
// without failure; and every block is back at the end. An instance is one
// block, so a failure in fmi2Instantiate always refuses the instance.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/temporary_directory.h"
#include "tests/support.h"

namespace corvane::test {
namespace {

using host::CountingAllocator;

// The instance's values as a host reads them after the run.
std::vector<double> AllValues(LoadedFmu& fmu, fmi2Component c) {
    std::vector<fmi2ValueReference> refs;
    for (int i = 0; i <= fmu.constants().dataVectorLength; ++i) refs.push_back(static_cast<fmi2ValueReference>(i));
    std::vector<double> values(refs.size());
    EXPECT_EQ(fmu.api().fmi2GetReal(c, refs.data(), refs.size(), values.data()), fmi2OK);
    return values;
}

struct Outcome {
    std::string failedCall;          // empty when no allocation failed
    std::vector<std::string> faults; // every broken promise, named
    std::vector<double> values;      // the first instance's values before the reset
};

// One lifecycle with the given allocation failing (0: none).
class Lifecycle {
public:
    Lifecycle(const Deliverable& deliverable, const std::filesystem::path& folder)
        : fmu_(deliverable), resultFile_((folder / "result.bin").string()) {}

    Outcome Run(std::size_t failing) {
        CountingAllocator::Reset();
        if (failing > 0) CountingAllocator::FailAllocation(failing);
        failing_ = failing;
        const bool coSimulation = fmu_.deliverable().kind == host::Interface::CoSimulation;
        const fmi2Type type = coSimulation ? fmi2CoSimulation : fmi2ModelExchange;
        const auto& api = fmu_.api();
        fmi2Component a = nullptr, b = nullptr;
        fmi2FMUstate taken = nullptr, restored = nullptr;
        std::vector<fmi2Byte> bytes;
        std::size_t size = 0;

        const bool created = Call("fmi2Instantiate", [&] {
            a = api.fmi2Instantiate("a", type, fmu_.deliverable().model->guid, "", &fmu_.callbacks(), fmi2False, fmi2False);
            return a != nullptr ? fmi2OK : fmi2Error;
        });
        if (!created) return Finish(a, b);  // refused: nothing else to do with it
        const auto name = static_cast<fmi2ValueReference>(fmu_.constants().stringRef());
        const fmi2String text = resultFile_.c_str();
        Call("fmi2SetString", [&] { return api.fmi2SetString(a, &name, 1, &text); });
        Call("fmi2SetupExperiment", [&] { return StartExperiment(fmu_, a); });
        Call("fmi2EnterInitializationMode", [&] { return api.fmi2EnterInitializationMode(a); });
        Call("fmi2ExitInitializationMode", [&] { return api.fmi2ExitInitializationMode(a); });
        for (int i = 0; i < 3; ++i) Call("step", [&] { return AcceptStep(fmu_, a, 0.001 * i, 0.001); });
        const bool took = Call("fmi2GetFMUstate", [&] { return api.fmi2GetFMUstate(a, &taken); });
        if (took) {
            Call("fmi2SerializedFMUstateSize", [&] { return api.fmi2SerializedFMUstateSize(a, taken, &size); });
            bytes.resize(size);
            Call("fmi2SerializeFMUstate", [&] { return api.fmi2SerializeFMUstate(a, taken, bytes.data(), size); });
            if (Call("fmi2DeSerializeFMUstate", [&] { return api.fmi2DeSerializeFMUstate(a, bytes.data(), size, &restored); })) {
                Call("fmi2SetFMUstate", [&] { return api.fmi2SetFMUstate(a, restored); });
            }
        }
        Outcome outcome;
        outcome.values = AllValues(fmu_, a);
        if (restored != nullptr) {
            const bool second = Call("fmi2Instantiate", [&] {
                b = api.fmi2Instantiate("b", type, fmu_.deliverable().model->guid, "", &fmu_.callbacks(), fmi2False, fmi2False);
                return b != nullptr ? fmi2OK : fmi2Error;
            });
            if (second) {
                Call("fmi2SetupExperiment", [&] { return StartExperiment(fmu_, b); });
                Call("fmi2EnterInitializationMode", [&] { return api.fmi2EnterInitializationMode(b); });
                Call("fmi2ExitInitializationMode", [&] { return api.fmi2ExitInitializationMode(b); });
                Call("fmi2SetFMUstate", [&] { return api.fmi2SetFMUstate(b, restored); });
            }
        }
        if (taken != nullptr) Call("fmi2FreeFMUstate", [&] { return api.fmi2FreeFMUstate(a, &taken); });
        if (restored != nullptr) Call("fmi2FreeFMUstate", [&] { return api.fmi2FreeFMUstate(a, &restored); });
        Call("fmi2Reset", [&] { return api.fmi2Reset(a); });
        Outcome finished = Finish(a, b);
        finished.values = outcome.values;
        return finished;
    }

private:
    // Makes one call; answers whether it succeeded. The call during which the
    // planned allocation came must fail with an error message, every other
    // must succeed.
    bool Call(const char* name, const std::function<fmi2Status()>& call) {
        const std::size_t before = CountingAllocator::Allocations();
        const std::size_t messagesBefore = ErrorMessages();
        const fmi2Status status = call();
        const bool metFailure = failing_ > before && failing_ <= CountingAllocator::Allocations();
        if (metFailure) {
            outcome_.failedCall = name;
            if (status != fmi2Error) outcome_.faults.push_back(std::string(name) + " met the failure but did not answer fmi2Error");
            if (ErrorMessages() == messagesBefore) outcome_.faults.push_back(std::string(name) + " failed without an error message");
        } else if (status != fmi2OK) {
            outcome_.faults.push_back(std::string(name) + " answered " + host::StatusName(status));
        }
        return status == fmi2OK;
    }

    std::size_t ErrorMessages() {
        std::size_t count = 0;
        for (const auto& record : fmu_.logger().records()) count += record.status == fmi2Error ? 1 : 0;
        return count;
    }

    Outcome Finish(fmi2Component a, fmi2Component b) {
        fmu_.api().fmi2FreeInstance(b);
        fmu_.api().fmi2FreeInstance(a);
        if (CountingAllocator::LiveBlocks() != 0) {
            outcome_.faults.push_back(std::to_string(CountingAllocator::LiveBlocks()) + " blocks left after the last free");
        }
        fmu_.logger().clear();
        Outcome outcome = std::move(outcome_);
        outcome_ = {};
        return outcome;
    }

    LoadedFmu fmu_;
    std::string resultFile_;
    std::size_t failing_ = 0;
    Outcome outcome_;
};

class AllocationFailure : public testing::TestWithParam<Deliverable> {};

TEST_P(AllocationFailure, EveryAllocationPointFailsCleanly) {
    host::TemporaryDirectory folder;
    Lifecycle lifecycle(GetParam(), folder.path());
    const Outcome clean = lifecycle.Run(0);
    ASSERT_TRUE(clean.faults.empty()) << clean.faults.front();
    const std::size_t allocations = CountingAllocator::Allocations();
    ASSERT_GT(allocations, 0u);

    std::size_t n = 1;
    for (;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " failed");
        const Outcome outcome = lifecycle.Run(n);
        if (outcome.failedCall.empty()) break;  // the run no longer reaches an n-th allocation
        for (const std::string& fault : outcome.faults) ADD_FAILURE() << fault;
        if (outcome.failedCall != "fmi2Instantiate" || !outcome.values.empty()) {
            // Whatever failed, the first instance reads as it does without failure.
            EXPECT_EQ(outcome.values, clean.values) << "after a failure in " << outcome.failedCall;
        }
        ASSERT_LT(n, 10 * allocations) << "the sweep does not end";
    }
    EXPECT_EQ(n - 1, allocations) << "every allocation of the clean run was swept";
    std::printf("%s: %zu allocation points swept\n", GetParam().name(), n - 1);
}

INSTANTIATE_TEST_SUITE_P(Libraries, AllocationFailure, testing::ValuesIn(kDeliverables), DeliverableName());

}  // namespace
}  // namespace corvane::test
