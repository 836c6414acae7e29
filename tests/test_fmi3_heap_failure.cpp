// FMI 3.0 has no allocator callback: the FMI 3.0 libraries take their memory
// from the C heap. This program replaces the process's malloc, calloc and free
// (the libraries' calls resolve to the executable's), fails the n-th
// allocation made during a library call, and runs a whole lifecycle once for
// every allocation in it: each call answers a valid status (NULL for
// instantiation), and every block the library took is returned by the time it is freed.
// An error answers only a failed allocation, in that call or an earlier one.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "host/fmi3_instance.h"
#include "host/fmi3_library.h"
#include "host/temporary_directory.h"
#include "tests/support.h"

extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void __libc_free(void* block);

namespace {

// The heap's state while a library call runs; single-threaded by construction.
struct FailingHeap {
    bool armed = false;
    long allocations = 0;  // during library calls, since the start of the run
    long failAt = 0;       // the allocation that fails; 0: none
    bool failed = false;   // the planned failure happened
    std::vector<void*>* live = nullptr;  // blocks taken during library calls and not yet returned
};
FailingHeap heap;

void* Take(void* block) {
    if (block != nullptr && heap.armed && heap.live != nullptr) {
        heap.armed = false;  // the vector's own memory is not the library's
        heap.live->push_back(block);
        heap.armed = true;
    }
    return block;
}

bool FailsNow() {
    if (!heap.armed) return false;
    if (++heap.allocations != heap.failAt) return false;
    heap.failed = true;
    return true;
}

}  // namespace

extern "C" void* malloc(std::size_t size) { return FailsNow() ? nullptr : Take(__libc_malloc(size)); }

extern "C" void* calloc(std::size_t count, std::size_t size) {
    return FailsNow() ? nullptr : Take(__libc_calloc(count, size));
}

extern "C" void free(void* block) {
    if (block != nullptr && heap.live != nullptr) {
        for (void*& taken : *heap.live) {
            if (taken == block) {
                taken = heap.live->back();
                heap.live->pop_back();
                break;
            }
        }
    }
    __libc_free(block);
}

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Runs one library call with the heap armed; checks that it answers a valid
// status, and an error only once an allocation failed (in it, or in an
// earlier call whose error ended the instance in Terminated).
template <typename Call>
fmi3Status Armed(const char* name, Call call) {
    heap.armed = true;
    const fmi3Status status = call();
    heap.armed = false;
    EXPECT_GE(static_cast<int>(status), 0) << name;
    EXPECT_LE(static_cast<int>(status), static_cast<int>(fmi3Fatal)) << name;
    if (status == fmi3Error || status == fmi3Fatal) {
        EXPECT_TRUE(heap.failed) << name << " failed without a failed allocation";
    }
    return status;
}

class HeapFailure : public testing::TestWithParam<Deliverable> {};

// The host's logger: its own memory is not the library's, so the heap is
// disarmed while it records.
void RecordMessage(fmi3InstanceEnvironment environment, fmi3Status, fmi3String, fmi3String message) {
    const bool armed = heap.armed;
    heap.armed = false;
    static_cast<std::vector<std::string>*>(environment)->emplace_back(message != nullptr ? message : "");
    heap.armed = armed;
}

// The lifecycle of a host: instantiate with logging and a result file,
// initialize, step, save, serialize and restore a state, terminate, free.
// Returns the number of allocations the library made.
long RunLifecycle(const host::Fmi3Api& api, const Deliverable& deliverable, const fs::path& folder,
                  std::vector<std::string>& messages) {
    const Model& model = *deliverable.model;
    const bool modelExchange = deliverable.kind == host::Interface::ModelExchange;
    const host::Fmi3Callbacks callbacks{&RecordMessage, &messages};
    heap.armed = true;
    fmi3Instance instance =
        modelExchange ? api.fmi3InstantiateModelExchange("instance", model.guid, nullptr, false, true,
                                                         callbacks.environment, callbacks.logMessage)
                      : api.fmi3InstantiateCoSimulation("instance", model.guid, nullptr, false, true, false, false,
                                                        nullptr, 0, callbacks.environment, callbacks.logMessage,
                                                        nullptr);
    heap.armed = false;
    if (instance == nullptr) {
        EXPECT_TRUE(heap.failed) << "instantiation failed without a failed allocation";
        return heap.allocations;
    }
    const fmi3ValueReference fileName = static_cast<fmi3ValueReference>(model.constants.stringRef());
    const std::string path = (folder / "result.bin").string();
    const fmi3String text = path.c_str();
    Armed("fmi3SetString", [&] { return api.fmi3SetString(instance, &fileName, 1, &text, 1); });
    Armed("fmi3EnterInitializationMode",
          [&] { return api.fmi3EnterInitializationMode(instance, false, 0.0, 0.0, false, 0.0); });
    Armed("fmi3ExitInitializationMode", [&] { return api.fmi3ExitInitializationMode(instance); });
    bool flag = false;
    double lastTime = 0.0;
    if (modelExchange) {
        bool flags[5] = {};
        Armed("fmi3UpdateDiscreteStates", [&] {
            return api.fmi3UpdateDiscreteStates(instance, &flags[0], &flags[1], &flags[2], &flags[3], &flags[4],
                                                &lastTime);
        });
        Armed("fmi3EnterContinuousTimeMode", [&] { return api.fmi3EnterContinuousTimeMode(instance); });
    }
    fmi3FMUState state = nullptr;
    for (int k = 1; k <= 3; ++k) {
        if (modelExchange) {
            Armed("fmi3SetTime", [&] { return api.fmi3SetTime(instance, k * 0.1); });
            Armed("fmi3CompletedIntegratorStep",
                  [&] { return api.fmi3CompletedIntegratorStep(instance, true, &flag, &flag); });
        } else {
            Armed("fmi3DoStep",
                  [&] { return api.fmi3DoStep(instance, (k - 1) * 0.1, 0.1, true, &flag, &flag, &flag, &lastTime); });
        }
        if (k == 2) Armed("fmi3GetFMUState", [&] { return api.fmi3GetFMUState(instance, &state); });
    }
    std::size_t size = 0;
    if (state != nullptr) {
        Armed("fmi3SerializedFMUStateSize", [&] { return api.fmi3SerializedFMUStateSize(instance, state, &size); });
    }
    std::vector<fmi3Byte> bytes(size);
    fmi3FMUState copy = nullptr;
    if (size > 0) {
        Armed("fmi3SerializeFMUState", [&] { return api.fmi3SerializeFMUState(instance, state, bytes.data(), size); });
        Armed("fmi3DeserializeFMUState",
              [&] { return api.fmi3DeserializeFMUState(instance, bytes.data(), size, &copy); });
    }
    if (copy != nullptr) Armed("fmi3SetFMUState", [&] { return api.fmi3SetFMUState(instance, copy); });
    Armed("fmi3FreeFMUState", [&] { return api.fmi3FreeFMUState(instance, &copy); });
    Armed("fmi3FreeFMUState", [&] { return api.fmi3FreeFMUState(instance, &state); });
    Armed("fmi3Terminate", [&] { return api.fmi3Terminate(instance); });
    heap.armed = true;
    api.fmi3FreeInstance(instance);
    heap.armed = false;
    return heap.allocations;
}

TEST_P(HeapFailure, EveryFailedAllocationIsAnsweredAndNothingIsLeft) {
    const host::Fmi3Library library(Fmi3LibraryPath(*GetParam().model));
    const host::TemporaryDirectory folder("corvane-fmi3-heap-");
    std::vector<void*> live;
    live.reserve(4096);
    heap = {};
    heap.live = &live;
    std::vector<std::string> messages;
    messages.reserve(1024);
    const long allocations = RunLifecycle(library.api(), GetParam(), folder.path(), messages);
    EXPECT_TRUE(live.empty()) << live.size() << " blocks left after a run without failures";
    EXPECT_GE(allocations, 3) << "the instance, its logger record and the result file's buffer at least";
    for (long n = 1; n <= allocations; ++n) {
        heap = {};
        heap.live = &live;
        heap.failAt = n;
        messages.clear();
        RunLifecycle(library.api(), GetParam(), folder.path(), messages);
        // The failure is reported: "Cannot allocate memory." or "Out of memory." from the runtime, or
        // the result file's failure to open or write.
        EXPECT_FALSE(messages.empty()) << "nothing reported when allocation " << n << " failed";
        EXPECT_TRUE(heap.failed) << "allocation " << n << " of " << allocations << " was not made";
        EXPECT_TRUE(live.empty()) << live.size() << " blocks left when allocation " << n << " failed";
        live.clear();
    }
    heap = {};
}

INSTANTIATE_TEST_SUITE_P(Libraries, HeapFailure, testing::ValuesIn(kDeliverables), DeliverableName());

}  // namespace
}  // namespace corvane::test
