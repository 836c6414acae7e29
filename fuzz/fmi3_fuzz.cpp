// fuzz_fmi3: streams of FMI 3.0 calls into the four FMI 3.0 libraries, and
// serialized states from the input. The first byte picks the library; each
// following byte picks a call, whose arguments come from the bytes after it.
// Calls out of every mode, on a freed-and-remade instance, with wrong counts,
// NULL outputs, references of every type and states of any bytes must each
// answer a valid status, leave the instance Terminated whenever they answer
// fmi3Error, and nothing may read or write outside its memory
// (AddressSanitizer, UndefinedBehaviorSanitizer).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/fmi3_library.h"
#include "models/j1/j1.h"
#include "models/sd1/sd1.h"

namespace {

using corvane::Model;
using corvane::host::Fmi3Api;
using corvane::host::Fmi3Library;

// The order matters: the position here is also the position in Libraries(), so one index from the
// input picks a model and the library built for it. A new entry also changes which library the
// first byte of a stored input selects.
const Model* const kModels[] = {&corvane::j1::kModelExchange, &corvane::j1::kCoSimulation,
                                &corvane::sd1::kModelExchange, &corvane::sd1::kCoSimulation};

// Loaded once, before fuzzing starts, so libFuzzer sees their coverage counters.
const std::vector<std::unique_ptr<Fmi3Library>>& Libraries() {
    static const std::vector<std::unique_ptr<Fmi3Library>> libraries = [] {
        std::vector<std::unique_ptr<Fmi3Library>> loaded;
        for (const Model* model : kModels) {
            loaded.push_back(std::make_unique<Fmi3Library>(std::string(CORVANE_FMI3_LIBRARY_DIR) + "/" +
                                                           model->modelIdentifier + ".so"));
        }
        return loaded;
    }();
    return libraries;
}

// Reads the input front to back; past its end every value is 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    // The position moves only while a byte is left, so it never passes the size. A stream that
    // breaks off inside a call's arguments still completes that call, with zeros.
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Eight bytes, the first one most significant, become the bits of the double, so NaN,
    // infinities and denormals all occur. The bytes 3F F0 and six zeros give 1.0; a lone 40 at the
    // end of the input is filled up with zeros and gives 2.0.
    double real() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A small value that is now and then one of the interesting ones.
    double time() {
        const std::uint8_t kind = byte();
        // Kinds 0 to 199 cost one byte and give 0 to 1.99, so 150 is 1.5. Kinds 200 to 255 take
        // eight more bytes and may give any double, negative, huge or NaN.
        if (kind < 200) return kind * 0.01;
        return real();
    }
    // The rest of the input as bytes, at most `most`.
    std::vector<std::uint8_t> rest(std::size_t most) {
        const std::size_t count = std::min(most, size_ - std::min(at_, size_));
        std::vector<std::uint8_t> bytes(data_ + at_, data_ + at_ + count);
        at_ += count;
        return bytes;
    }

private:
    // Borrowed from libFuzzer for the length of one run; rest() copies what it hands out.
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Relies on the enumeration running from fmi3OK up to fmi3Fatal, so warnings, discards and errors
// pass as valid answers. The abort is what libFuzzer reports as a failing input.
void Check(fmi3Status status) {
    if (status < fmi3OK || status > fmi3Fatal) std::abort();
}

// The logger given to both kinds of instance. It runs inside the library's calls, so a bad status
// in a message ends the run just as a bad return value does.
void Ignore(fmi3InstanceEnvironment, fmi3Status status, fmi3String category, fmi3String message) {
    Check(status);
    // The texts must be readable to their end.
    if (category != nullptr) (void)std::strlen(category);
    if (message != nullptr) (void)std::strlen(message);
}

// One byte decides everything: bit 0 a wrong token, bit 1 logging, bit 2 Model Exchange, bits 3
// and 4 event mode and early return, which only Co-Simulation reads. 24 is a Co-Simulation
// instance with both and the right token; 12 is Model Exchange with bit 3 ignored. The kind is
// chosen without regard to the model, and a null result leaves the caller without an instance
// until a later call 0.
fmi3Instance Instantiate(const Fmi3Api& api, const Model& model, Input& in) {
    const std::uint8_t how = in.byte();
    const char* token = (how & 1) != 0 ? "{not-this-library}" : model.guid;
    const bool loggingOn = (how & 2) != 0;
    if ((how & 4) != 0) {
        return api.fmi3InstantiateModelExchange("fuzz", token, nullptr, false, loggingOn, nullptr, &Ignore);
    }
    return api.fmi3InstantiateCoSimulation("fuzz", token, nullptr, false, loggingOn, (how & 8) != 0, (how & 16) != 0,
                                           nullptr, 0, nullptr, &Ignore, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const std::size_t which = in.byte() % std::size(kModels);
    const Model& model = *kModels[which];
    const Fmi3Api& api = Libraries()[which]->api();
    const int length = model.constants.dataVectorLength;
    fmi3Instance instance = nullptr;
    fmi3FMUState state = nullptr;
    // Sixteen elements is the most any count below can ask for. The contents last from call to
    // call, so what a getter writes can be the next setter's input.
    std::vector<double> values(16);
    std::vector<fmi3ValueReference> references(16);
    bool flags[6] = {};
    double time = 0.0;
    // A call that answers fmi3Error leaves its instance Terminated: a setter
    // with nothing to set, which every other mode admits, is then refused.
    const auto checkCall = [&](fmi3Status status) {
        Check(status);
        // The probe calls the library directly, since going through checkCall would probe again on
        // every expected error. The instance is captured by reference, so it is the current one
        // even after a remake.
        if (status == fmi3Error && instance != nullptr &&
            api.fmi3SetFloat64(instance, nullptr, 0, nullptr, 0) != fmi3Error) {
            std::abort();
        }
    };
    // The cap bounds the time of one input; bytes skipped for want of an instance count towards it
    // too.
    for (int calls = 0; !in.done() && calls < 64; ++calls) {
        const std::uint8_t call = in.byte();
        // Without an instance only multiples of 20 go on, to create one; any other byte is dropped
        // alone, without taking arguments.
        if (instance == nullptr && call % 20 != 0) continue;
        // A count of at most 16 elements, references around the variables' range.
        const std::size_t count = in.byte() % 17;
        // References run from 0 to length + 3, so some lie beyond the data vector.
        for (std::size_t i = 0; i < count; ++i) references[i] = in.byte() % (length + 4);
        switch (call % 20) {
            case 0:
                if (instance == nullptr) instance = Instantiate(api, model, in);
                break;
            case 1:
                // The state goes first, because freeing it needs the living instance. The call
                // gets the handle's address so that it can null it, as FMI asks; the next instance
                // must not meet the old handle.
                if (state != nullptr) checkCall(api.fmi3FreeFMUState(instance, &state));
                api.fmi3FreeInstance(instance);
                instance = nullptr;
                break;
            case 2: {
                const bool toleranceDefined = (in.byte() & 1) != 0;
                // Read into a local before the call: two reads among the arguments could happen in
                // either order, and the same input would then mean different calls under different
                // compilers.
                const double start = in.time();
                const bool stopDefined = (in.byte() & 1) != 0;
                checkCall(api.fmi3EnterInitializationMode(instance, toleranceDefined, 1e-6, start, stopDefined,
                                                      in.time()));
                break;
            }
            case 3: checkCall(api.fmi3ExitInitializationMode(instance)); break;
            case 4:
                for (std::size_t i = 0; i < count; ++i) values[i] = in.real();
                // The number of values is drawn apart from the number of references, so the two
                // often disagree, yet both stay within the sixteen elements.
                checkCall(api.fmi3SetFloat64(instance, references.data(), count, values.data(), in.byte() % 17));
                break;
            case 5: checkCall(api.fmi3GetFloat64(instance, references.data(), count, values.data(), count)); break;
            case 6:
                // The current time goes in by value and the last successful time comes back into
                // the same variable, so steps follow on from each other.
                checkCall(api.fmi3DoStep(instance, time, in.time(), true, &flags[0], &flags[1], &flags[2], &time));
                break;
            case 7:
                time += in.time();
                checkCall(api.fmi3SetTime(instance, time));
                // Called even when the time was refused, which tries it on a Terminated instance.
                checkCall(api.fmi3CompletedIntegratorStep(instance, true, &flags[0], &flags[1]));
                break;
            case 8:
                checkCall(api.fmi3UpdateDiscreteStates(instance, &flags[0], &flags[1], &flags[2], &flags[3], &flags[4],
                                                   &values[0]));
                break;
            case 9: checkCall(api.fmi3EnterEventMode(instance)); break;
            case 10: checkCall(api.fmi3EnterContinuousTimeMode(instance)); break;
            case 11: checkCall(api.fmi3Terminate(instance)); break;
            case 12: checkCall(api.fmi3Reset(instance)); break;
            case 13: {
                // A state of this instance, serialized and restored through a copy.
                checkCall(api.fmi3GetFMUState(instance, &state));
                std::size_t bytes = 0;
                // Nothing to serialize when no state was given out or its size was refused.
                if (state == nullptr || api.fmi3SerializedFMUStateSize(instance, state, &bytes) != fmi3OK) break;
                std::vector<fmi3Byte> serialized(bytes);
                checkCall(api.fmi3SerializeFMUState(instance, state, serialized.data(), serialized.size()));
                fmi3FMUState copy = nullptr;
                if (api.fmi3DeserializeFMUState(instance, serialized.data(), serialized.size(), &copy) == fmi3OK) {
                    checkCall(api.fmi3SetFMUState(instance, copy));
                    checkCall(api.fmi3FreeFMUState(instance, &copy));
                }
                break;
            }
            case 14: {
                // A state from the input's bytes.
                const std::vector<std::uint8_t> bytes = in.rest(4096);
                fmi3FMUState copy = nullptr;
                if (api.fmi3DeserializeFMUState(instance, bytes.data(), bytes.size(), &copy) == fmi3OK) {
                    checkCall(api.fmi3SetFMUState(instance, copy));
                    checkCall(api.fmi3FreeFMUState(instance, &copy));
                }
                break;
            }
            case 15: {
                const fmi3String categories[] = {"logStatusError", "logCalls", "logEverything"};
                const std::uint8_t how = in.byte();
                // Zero to three categories, never more than the array holds: 7 turns logging on
                // with all three, 0 turns it off with none.
                checkCall(api.fmi3SetDebugLogging(instance, (how & 1) != 0, (how >> 1) % 4, categories));
                break;
            }
            case 16: {
                // Starts out null, so entries a refused call left unwritten are skipped. The texts
                // are read before the next call, since FMI keeps them valid only until then.
                fmi3String texts[16] = {};
                checkCall(api.fmi3GetString(instance, references.data(), count, texts, count));
                for (std::size_t i = 0; i < count; ++i) {
                    if (texts[i] != nullptr) (void)std::strlen(texts[i]);
                }
                const fmi3String name = (in.byte() & 1) != 0 ? "DISABLED" : "";
                const fmi3String names[] = {name, name, name, name, name, name, name, name,
                                            name, name, name, name, name, name, name, name};
                checkCall(api.fmi3SetString(instance, references.data(), count, names, count));
                break;
            }
            case 17: {
                std::int32_t integers[16] = {};
                bool booleans[16] = {};
                checkCall(api.fmi3GetInt32(instance, references.data(), count, integers, count));
                checkCall(api.fmi3SetBoolean(instance, references.data(), count, booleans, count));
                checkCall(api.fmi3GetClock(instance, references.data(), count, booleans));
                break;
            }
            case 18: {
                // At most three elements. The getters share one buffer, and the setter is given
                // whatever the last of them left there.
                const std::size_t n = in.byte() % 4;
                checkCall(api.fmi3GetContinuousStates(instance, values.data(), n));
                checkCall(api.fmi3GetContinuousStateDerivatives(instance, values.data(), n));
                checkCall(api.fmi3GetEventIndicators(instance, values.data(), n));
                checkCall(api.fmi3GetNominalsOfContinuousStates(instance, values.data(), n));
                checkCall(api.fmi3SetContinuousStates(instance, values.data(), n));
                break;
            }
            default: {
                std::size_t number = 0;
                checkCall(api.fmi3GetNumberOfContinuousStates(instance, &number));
                checkCall(api.fmi3GetNumberOfEventIndicators(instance, &number));
                checkCall(api.fmi3EnterStepMode(instance));
                checkCall(api.fmi3EvaluateDiscreteStates(instance));
                break;
            }
        }
    }
    if (instance != nullptr) {
        // Released in the same order as in call 1, so an input that ends early leaves no leak to
        // report.
        if (state != nullptr) Check(api.fmi3FreeFMUState(instance, &state));
        api.fmi3FreeInstance(instance);
    }
    return 0;
}

// libFuzzer runs this once before the first input; without it the libraries would load in the
// middle of that input's run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Libraries();
    return 0;
}
