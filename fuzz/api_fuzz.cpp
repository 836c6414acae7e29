// libFuzzer target over the whole FMI surface of one library (built once per
// library, CORVANE_FUZZ_MODEL names which). The input decodes into a stream
// of calls over two instances: any order, value references in and out of
// range, huge counts, NaN, infinities, -0.0 and huge values, NULL arrays and
// texts, long texts, step sizes, Model Exchange arrays of the wrong size,
// snapshots taken, restored, freed, serialized and deserialized (valid ones
// mutated, random bytes behind the tag), the result file pointed at a private
// folder, /dev/full and a missing folder, and the live data channel.
//
// Checked after every call: the status is one of fmi2Status, and (through the
// sanitizers) nothing reads or writes outside its block. After the run every
// block is back with the allocator, and each instance's record of results
// (statuses, values read, messages) equals the record of the same calls
// replayed on that instance alone, on a fresh thread: nothing done to one
// instance shows in the other.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/fuzz_libraries.h"
#include "host/callbacks.h"
#include "runtime/snapshot.h"

namespace {

using corvane::host::CountingAllocator;
using corvane::host::Fmi2Api;
using Bytes = std::vector<unsigned char>;

// The model is fixed at build time. The counts and value references used below come from its
// constants, so the same code fits each library.
const corvane::Model& kModel = CORVANE_FUZZ_MODEL;
const corvane::ModelConstants& kConstants = kModel.constants;

// Set once in LLVMFuzzerInitialize, before any input runs, and then shared by every Run.
corvane::fuzz::LoadedLibrary* library = nullptr;
std::filesystem::path folder;  // private folder of result files, one subfolder per instance

// Aborting makes libFuzzer stop and keep the input as a crash. The detail is a count, a position
// or the offending value, depending on the caller.
[[noreturn]] void Finding(const char* what, std::size_t detail = 0) {
    std::fprintf(stderr, "api_fuzz(%s): %s (%zu)\n", kModel.modelIdentifier, what, detail);
    std::abort();
}

void CheckStatus(int status) {
    // A negative status is printed as a very large number because of the cast to std::size_t: with
    // 64 bits, -1 shows as 18446744073709551615.
    if (status < fmi2OK || status > fmi2Pending) Finding("status out of range", static_cast<std::size_t>(status));
}

// Reads the input front to back; past its end every read is 0, so a short
// input is a valid, shorter stream.
class Input {
public:
    // Keeps a pointer to the fuzzer's buffer, not a copy, so the buffer must outlive the Run. Each
    // Run has an Input of its own and starts again at the first byte.
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t word() {
        std::uint32_t w = 0;
        // The first byte read ends up highest: 00 00 01 02 gives 258.
        for (int i = 0; i < 4; ++i) w = w << 8 | byte();
        return w;
    }
    std::uint64_t wide() { return static_cast<std::uint64_t>(word()) << 32 | word(); }
    // Uses up one byte, so results above 255 cannot occur whatever n is. With n == 0 it returns 0
    // and reads nothing, which also avoids a division by zero.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : byte() % n; }
    bool flag() { return (byte() & 1) != 0; }

    // Mostly values that probe the edges, sometimes any bit pattern.
    double real() {
        static constexpr double kInf = std::numeric_limits<double>::infinity();
        static const double kValues[] = {0.0,  -0.0,  1.0,   -1.0,    0.5,     2.0,    1e-3,    1e10, -1e10,
                                         1e308, -1e308, 5e-324, 1e-300, kInf,   -kInf, std::nan(""), 0.001,
                                         3.0,  100.0, -5e-324, 1.7976931348623157e308};
        const std::uint8_t pick = byte();
        // Picks below 200 choose from the 21 listed values and cost one byte: 36 % 21 = 15 selects
        // NaN. The other 56 picks read eight more bytes and use them as the bit pattern of a
        // double.
        if (pick < 200) return kValues[pick % std::size(kValues)];
        const std::uint64_t bits = wide();
        double value;
        // Copying the bytes is the defined way to reinterpret them; a pointer cast would break the
        // aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Step sizes: whole and fractional multiples of the sub-step, zero,
    // negative, non-finite and too large to divide; never a size that would
    // take longer than a fraction of a second to integrate.
    double stepSize() {
        static constexpr double kInf = std::numeric_limits<double>::infinity();
        static const double kSizes[] = {0.001, 0.002, 0.0005, 0.01, 0.1, 0.0, -0.0, -0.001, 0.0010000000001,
                                        1e-300, 5e-324, std::nan(""), kInf, -kInf, 1e300, -1e300, 0.3};
        return kSizes[below(std::size(kSizes))];
    }
    // Counts of array arguments: small, or far beyond any array (then passed with NULL arrays).
    std::size_t count(bool& huge) {
        // Chosen to upset size arithmetic: 2^31 turns negative in a 32-bit int, 2^32 is cut to 0
        // in 32 bits, and the largest value wraps to 0 as soon as 1 is added.
        static const std::size_t kHuge[] = {std::numeric_limits<std::size_t>::max(), std::size_t{1} << 31,
                                            std::size_t{1} << 32, std::numeric_limits<std::size_t>::max() / 8};
        const std::uint8_t pick = byte();
        // Twelve of the 256 picks are huge. The rest give 0 to 12, for example 30 % 13 = 4.
        // Callers must pass NULL arrays when `huge` is set, because no array of that length
        // exists.
        huge = pick >= 244;
        return huge ? kHuge[pick % std::size(kHuge)] : pick % 13;
    }
    fmi2ValueReference reference() {
        // Values near the limits of the unsigned type; 0x80000000 and above become negative when a
        // library converts them to a 32-bit int.
        static const fmi2ValueReference kFar[] = {std::numeric_limits<fmi2ValueReference>::max(), 0x7fffffffu,
                                                  0x80000000u, 0xfffffffeu};
        const std::uint8_t pick = byte();
        if (pick >= 240) return kFar[pick % std::size(kFar)];
        // Covers 0 up to two past the string reference, so valid references are common and the
        // first invalid ones are still hit. With a string reference of 10 the results run from 0
        // to 12.
        return static_cast<fmi2ValueReference>(pick % static_cast<unsigned>(kConstants.stringRef() + 3));
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

constexpr int kStateSlots = 4;

// One instance with what the host keeps for it.
struct Slot {
    int index = 0;
    fmi2Component c = nullptr;
    // A null entry is an empty place. The handles belong to the instance in `c` and have to be
    // freed through it before it is freed itself.
    fmi2FMUstate states[kStateSlots] = {};
    Bytes serialized;  // the last serialized state
    double time = 0.0; // the next communication point
    // Compared word by word with the record of a replay, so only values that repeat may go in. An
    // address would differ between the runs; pointers are therefore recorded as null or not null,
    // or by the text they point to.
    std::vector<std::uint64_t> record;  // everything the instance answered, in order
    fmi2CallbackFunctions callbacks{};

    void note(std::uint64_t value) { record.push_back(value); }
    // Recorded by bit pattern, not by value: two equal NaNs then match in the comparison, although
    // NaN != NaN, and -0.0 stays distinct from 0.0.
    void note(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        note(bits);
    }
    void note(const char* text) {
        // Hashing keeps each text to one word of the record, however long it is. An empty text
        // leaves the start value unchanged and so still differs from NULL.
        std::uint64_t hash = 1469598103934665603ull;  // FNV-1a; NULL marked apart from every text
        if (text == nullptr) hash = 1;
        for (const char* p = text; p != nullptr && *p != '\0'; ++p) hash = (hash ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
        note(hash);
    }
    // Checks and records in one step and hands the status back, so a call can be wrapped in it and
    // its result tested in the same expression. The cast picks the integer overload; a plain int
    // would be ambiguous between the integer and double ones.
    fmi2Status status(fmi2Status s) {
        CheckStatus(s);
        note(static_cast<std::uint64_t>(s));
        return s;
    }
};

// The environment is the Slot whose callbacks the instance was given, which sends each message to
// the right record. A message sent during a call is recorded ahead of that call's status, so the
// order of messages and answers is compared too.
[[gnu::format(printf, 5, 6)]] void Logger(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status, fmi2String category,
            fmi2String message, ...) {
    CheckStatus(status);
    std::va_list args;
    va_start(args, message);
    // The text is formatted before the environment is looked at, so a message without a Slot still
    // has its format and arguments exercised.
    const std::string text = corvane::host::FormatLogMessage(message, args);
    va_end(args);
    auto* slot = static_cast<Slot*>(environment);
    if (slot == nullptr) return;
    slot->note(instanceName);
    slot->note(category);
    slot->note(text.c_str());
}

// Depends on the index alone, so an instance is given the same paths when both run together and
// when it is replayed, and the two instances never share a folder.
std::string SlotFolder(int index) { return (folder / (index == 0 ? "a" : "b")).string(); }

// The texts a host may hand to fmi2SetString and fmi2SetDebugLogging.
std::string Text(Input& in, int index, bool& null) {
    null = false;
    const std::string own = SlotFolder(index);
    switch (in.below(12)) {
        // A std::string cannot express NULL, so the flag carries it and the caller has to pass
        // nullptr in place of the returned text.
        case 0: null = true; return {};
        case 1: return "";
        case 2: return "DISABLED";
        case 3: return "'DISABLED'";
        case 4: return own + "/result.bin";
        case 5: return "/dev/full";
        case 6: return own + "/missing/result.bin";
        case 7: return own + "/" + std::string(300, 'x');          // a name longer than any file name
        case 8: return std::string(70000, 'y');                     // longer than any path
        case 9: return own + "/%s%n%d.bin";                          // a format in the text
        case 10: return own;                                          // a folder, not a file
        default: {
            std::string name = own + "/";
            // Builds a name of 1 to 16 lower-case letters, one input byte for each letter after
            // the byte for the length.
            for (std::size_t n = 1 + in.below(16); n > 0; --n) name += static_cast<char>('a' + in.below(26));
            return name;
        }
    }
}

// Runs the stream. `only` < 0 drives both instances; otherwise only the calls
// on that instance are made, the others decoded and skipped.
class Run {
public:
    // Decoding starts at the front of the data for every Run, whichever instance it drives, so a
    // replay sees the same sequence of operations.
    Run(const std::uint8_t* data, std::size_t size, int only) : in_(data, size), only_(only) {
        for (int i = 0; i < 2; ++i) {
            slots_[i].index = i;
            // The environment pointer leads into this object's own slots_. A Run must therefore
            // stay where it was built: a copy or move would leave the callbacks pointing at the
            // old one.
            slots_[i].callbacks = {Logger, CountingAllocator::Allocate, CountingAllocator::Free, nullptr, &slots_[i]};
        }
    }

    void execute() {
        for (Slot& slot : slots_) {
            // Both instances exist before the first decoded call. Types 0 and 1 are the FMI 2.0
            // numbers for Model Exchange and Co-Simulation.
            if (active(slot)) Instantiate(slot, kModel.kind == corvane::FmiKind::ModelExchange ? 0 : 1, kModel.guid, true);
        }
        // The cap bounds the time one input can take. An operation that begins with the last bytes
        // still completes, with zeros for what is left to read.
        for (int calls = 0; calls < 4000 && !in_.done(); ++calls) Step();
        for (Slot& slot : slots_) {
            if (active(slot)) Release(slot);
        }
    }

    const Slot& slot(int i) const { return slots_[i]; }

private:
    bool active(const Slot& slot) const { return only_ < 0 || only_ == slot.index; }
    const Fmi2Api& me() const { return library->me(); }
    const Fmi2Api& cs() const { return library->cs(); }

    // fmi2Type passed as the plain integer a C host may pass: the call goes
    // through a pointer of the C view of the function, which C++'s function
    // type check would flag although the two agree in every byte.
    [[clang::no_sanitize("function")]] void Instantiate(Slot& slot, int type, const char* guid, bool named) {
        using Raw = fmi2Component (*)(fmi2String, int, fmi2String, fmi2String, const fmi2CallbackFunctions*,
                                      fmi2Boolean, fmi2Boolean);
        const auto instantiate = reinterpret_cast<Raw>(me().fmi2Instantiate);
        slot.c = instantiate(named ? (slot.index == 0 ? "a" : "b") : nullptr, type, guid, "", &slot.callbacks,
                             fmi2False, fmi2False);
        // Only whether an instance came back is recorded; its address would differ between runs.
        slot.note(static_cast<std::uint64_t>(slot.c != nullptr));
    }

    // Frees the states first because freeing one needs its instance, and leaves the slot ready for
    // a new Instantiate. Op 0 uses it between two instances, execute() at the end of the stream.
    void Release(Slot& slot) {
        for (fmi2FMUstate& state : slot.states) {
            if (state != nullptr) {
                // A state outlives nothing: the host frees it before the instance.
                if (slot.c == nullptr) Finding("state without instance");
                slot.status(me().fmi2FreeFMUstate(slot.c, &state));
                // Besides checking the library, the cleared handle leaves the slot empty for the
                // next instance.
                if (state != nullptr) Finding("freed state not cleared");
            }
        }
        me().fmi2FreeInstance(slot.c);
        slot.c = nullptr;
    }

    // Decodes and makes one call. Every operation must read all its input before it returns for an
    // inactive slot, and what it reads may depend only on the input. Otherwise a replay would lose
    // step with the joint run and report differences that are not there.
    void Step() {
        const std::uint8_t head = in_.byte();
        Slot& slot = slots_[head & 1];
        const bool on = active(slot);
        const fmi2Component c = slot.c;
        // The lowest bit chose the instance and the upper seven choose the operation. A head of 25
        // is instance 1 and op 12, which takes a snapshot.
        const int op = (head >> 1) % 40;
        // A library exports only the functions of the kinds it is built for.
        if (op >= 20 && op <= 29 && me().fmi2SetTime == nullptr) return;
        // Returns before reading any argument, for either instance alike, so the next byte is
        // taken as a new head in the joint run and in the replay.
        if (op >= 30 && op <= 35 && cs().fmi2DoStep == nullptr) return;
        switch (op) {
            case 0: {
                static const int kTypes[] = {0, 1, -1, 7, 2};  // anything but 0 makes a Co-Simulation-type instance
                const int type = kTypes[in_.below(5)];
                const std::uint8_t how = in_.byte();
                if (!on) return;
                Release(slot);
                // how = 7 gives a wrong GUID, 11 a NULL GUID and 13 a NULL name. 0 is divisible by
                // all three, so it combines the wrong GUID with the NULL name.
                Instantiate(slot, type, how % 7 == 0 ? "{wrong}" : (how % 11 == 0 ? nullptr : kModel.guid),
                            how % 13 != 0);
                // After a refused instantiation a plain one follows, so that the rest of the
                // stream has an instance to work on.
                if (slot.c == nullptr) Instantiate(slot, 0, kModel.guid, true);
                return;
            }
            case 1: {
                const bool tolDefined = in_.flag();
                const double tol = in_.real(), start = in_.flag() ? in_.real() : 0.0;
                const bool stopDefined = in_.flag();
                const double stop = in_.real();
                if (!on) return;
                slot.status(me().fmi2SetupExperiment(c, tolDefined, tol, start, stopDefined, stop));
                // Taken over whatever the status was, so a later step may start from a time the
                // library did not accept.
                slot.time = start;
                return;
            }
            case 2: if (on) slot.status(me().fmi2EnterInitializationMode(c)); return;
            case 3: if (on) slot.status(me().fmi2ExitInitializationMode(c)); return;
            case 4: if (on) slot.status(me().fmi2Terminate(c)); return;
            case 5: if (on) { slot.status(me().fmi2Reset(c)); slot.time = 0.0; } return;
            case 6: case 7: return SetValues(slot, on, op == 6 ? 0 : 1 + in_.below(2));
            case 8: case 9: return GetValues(slot, on, op == 8 ? 0 : 1 + in_.below(2));
            case 10: return SetString(slot, on);
            case 11: return GetString(slot, on);
            case 12: {
                const std::size_t k = in_.below(kStateSlots);
                if (!on) return;
                // The place may already hold a state. FMI 2.0 lets the library reuse the memory of
                // a handle that is not null, so nothing is freed here first.
                slot.status(me().fmi2GetFMUstate(c, &slot.states[k]));
                return;
            }
            case 13: {
                const std::size_t k = in_.below(kStateSlots + 1);
                if (!on) return;
                // The extra choice, k == 4, passes NULL outright; an empty place among the four
                // passes a null state as well.
                slot.status(me().fmi2SetFMUstate(c, k == kStateSlots ? nullptr : slot.states[k]));
                return;
            }
            case 14: {
                const std::size_t k = in_.below(kStateSlots + 1);
                if (!on) return;
                // NULL is tried at both levels: here no pointer to a handle at all, and below a
                // valid pointer to a handle that may be null.
                if (k == kStateSlots) slot.status(me().fmi2FreeFMUstate(c, nullptr));
                else slot.status(me().fmi2FreeFMUstate(c, &slot.states[k]));
                return;
            }
            case 15: return Serialize(slot, on);
            case 16: return Deserialize(slot, on);
            case 17: return DirectionalDerivative(slot, on);
            case 18: {
                const bool logging = in_.flag();
                bool huge = false;
                const std::size_t n = in_.count(huge);
                std::vector<std::string> texts;
                std::vector<const char*> categories;
                for (std::size_t i = 0; !huge && i < n; ++i) {
                    bool null = false;
                    texts.push_back(in_.below(3) == 0 ? Text(in_, slot.index, null) : "logAll");
                    categories.push_back(null ? nullptr : texts.back().c_str());
                }
                if (!on) return;
                slot.status(me().fmi2SetDebugLogging(c, logging, n, huge ? nullptr : categories.data()));
                return;
            }
            case 19: return Video(slot, on);
            case 20: {
                const double t = in_.real();
                if (on) slot.status(me().fmi2SetTime(c, t));
                return;
            }
            case 21: if (on) slot.status(me().fmi2EnterEventMode(c)); return;
            case 22: {
                const bool null = in_.below(8) == 0;
                if (!on) return;
                // Zeroed so that a refused call, or one given NULL, still leaves fixed values to
                // record.
                fmi2EventInfo info{};
                slot.status(me().fmi2NewDiscreteStates(c, null ? nullptr : &info));
                // Packs two flags into one word, the first in the upper half: needed = 1 and
                // terminate = 0 are recorded as 4294967296.
                slot.note(static_cast<std::uint64_t>(info.newDiscreteStatesNeeded) << 32 | static_cast<std::uint32_t>(info.terminateSimulation));
                slot.note(static_cast<std::uint64_t>(info.nominalsOfContinuousStatesChanged) << 32 | static_cast<std::uint32_t>(info.valuesOfContinuousStatesChanged));
                slot.note(static_cast<std::uint64_t>(info.nextEventTimeDefined));
                slot.note(info.nextEventTime);
                return;
            }
            case 23: if (on) slot.status(me().fmi2EnterContinuousTimeMode(c)); return;
            case 24: {
                const bool noSet = in_.flag(), null = in_.below(8) == 0;
                if (!on) return;
                // 7 is neither fmi2True nor fmi2False, so a flag the library left unwritten can be
                // told from an answer in the record.
                fmi2Boolean enter = 7, terminate = 7;
                slot.status(me().fmi2CompletedIntegratorStep(c, noSet, null ? nullptr : &enter, null ? nullptr : &terminate));
                slot.note(static_cast<std::uint64_t>(enter) << 32 | static_cast<std::uint32_t>(terminate));
                return;
            }
            case 25: case 26: case 27: case 28: case 29: return ContinuousArray(slot, on, op - 25);
            case 30: case 31: case 32: {
                const double size = in_.stepSize();
                const bool atOwnTime = in_.below(6) != 0;
                // Usually continues from the time the host keeps. The extra real is read only for
                // a foreign time, a choice that comes from the input and so is the same in a
                // replay.
                const double t = atOwnTime ? slot.time : in_.real();
                const bool noSet = in_.flag();
                if (!on) return;
                const fmi2Status s = slot.status(cs().fmi2DoStep(c, t, size, noSet));
                // Advances from the time that was passed, not from the old slot.time, so an
                // accepted step from elsewhere moves the host there. A warning counts as a
                // completed step.
                if (s == fmi2OK || s == fmi2Warning) slot.time = t + size;
                return;
            }
            case 33: if (on) slot.status(cs().fmi2CancelStep(c)); return;
            case 34: return StatusQuery(slot, on);
            case 35: return InputDerivatives(slot, on);
            case 36: {
                if (!on) return;
                slot.note(me().fmi2GetTypesPlatform());
                slot.note(me().fmi2GetVersion());
                return;
            }
            default: {  // the run a host makes most: steps with the input set between them
                const double input = in_.real();
                const std::size_t steps = 1 + in_.below(8);
                if (!on) return;
                // Ops 37, 38 and 39 all arrive here, which makes this ordinary sequence more
                // frequent than a single operation.
                const auto vr = static_cast<fmi2ValueReference>(kConstants.inputRef);
                slot.status(me().fmi2SetReal(c, &vr, 1, &input));
                for (std::size_t i = 0; i < steps; ++i) {
                    if (kModel.kind == corvane::FmiKind::CoSimulation) {
                        // Co-Simulation time moves on only when the step returns fmi2OK, so after
                        // any other status the next round tries the same communication point
                        // again. The Model Exchange branch has no step to wait for and moves on
                        // regardless.
                        if (slot.status(cs().fmi2DoStep(c, slot.time, 0.001, fmi2True)) == fmi2OK) slot.time += 0.001;
                    } else {
                        slot.time += 0.001;
                        slot.status(me().fmi2SetTime(c, slot.time));
                        fmi2Boolean enter = 0, terminate = 0;
                        slot.status(me().fmi2CompletedIntegratorStep(c, fmi2True, &enter, &terminate));
                    }
                }
                std::vector<double> outputs(static_cast<std::size_t>(kConstants.numVariables));
                std::vector<fmi2ValueReference> refs(outputs.size());
                // Reads references 1 up to numVariables in one call: with five variables, 1 to 5.
                for (std::size_t i = 0; i < refs.size(); ++i) refs[i] = static_cast<fmi2ValueReference>(i + 1);
                if (slot.status(me().fmi2GetReal(c, refs.data(), refs.size(), outputs.data())) == fmi2OK) {
                    for (double v : outputs) slot.note(v);
                }
                return;
            }
        }
    }

    // kind 0 real, 1 integer, 2 boolean
    void SetValues(Slot& slot, bool on, std::size_t kind) {
        bool huge = false;
        const std::size_t n = in_.count(huge);
        // For a huge count the short circuit skips both reads. That depends on the input alone, so
        // a replay skips them too.
        const bool nullRefs = huge || in_.below(10) == 0, nullValues = huge || in_.below(10) == 0;
        // Exactly n elements, so the sanitizer sees a read past them.
        std::vector<fmi2ValueReference> refs(huge ? 0 : n);
        // Only the vector that matches the kind is filled. Integers and booleans share `ints`, as
        // both are int in FMI 2.0, so booleans other than 0 and 1 are passed as well.
        std::vector<double> reals(kind == 0 ? refs.size() : 0);
        std::vector<int> ints(kind == 0 ? 0 : refs.size());
        for (std::size_t i = 0; i < refs.size(); ++i) {
            refs[i] = in_.reference();
            if (kind == 0) reals[i] = in_.real();
            else ints[i] = static_cast<int>(in_.word());
        }
        if (!on) return;
        const fmi2ValueReference* r = nullRefs ? nullptr : refs.data();
        if (kind == 0) slot.status(me().fmi2SetReal(slot.c, r, n, nullValues ? nullptr : reals.data()));
        else if (kind == 1) slot.status(me().fmi2SetInteger(slot.c, r, n, nullValues ? nullptr : ints.data()));
        else slot.status(me().fmi2SetBoolean(slot.c, r, n, nullValues ? nullptr : ints.data()));
    }

    void GetValues(Slot& slot, bool on, std::size_t kind) {
        bool huge = false;
        const std::size_t n = in_.count(huge);
        const bool nullRefs = huge || in_.below(10) == 0, nullValues = huge || in_.below(10) == 0;
        // Exactly n elements, so the sanitizer sees a write past them.
        std::vector<fmi2ValueReference> refs(huge ? 0 : n);
        for (auto& r : refs) r = in_.reference();
        if (!on) return;
        // The fill gives a fixed value to any element the library leaves alone, so such an element
        // is recorded identically in both runs.
        std::vector<double> reals(refs.size(), -7.0);
        std::vector<int> ints(refs.size(), -7);
        const fmi2ValueReference* r = nullRefs ? nullptr : refs.data();
        fmi2Status s;
        if (kind == 0) s = slot.status(me().fmi2GetReal(slot.c, r, n, nullValues ? nullptr : reals.data()));
        else if (kind == 1) s = slot.status(me().fmi2GetInteger(slot.c, r, n, nullValues ? nullptr : ints.data()));
        else s = slot.status(me().fmi2GetBoolean(slot.c, r, n, nullValues ? nullptr : ints.data()));
        // The contents after any other status are not compared; only the status itself has been
        // recorded.
        if (s != fmi2OK) return;
        for (double v : reals) slot.note(v);
        // The step through 32 bits avoids sign extension: -7 is recorded as 4294967289.
        for (int v : ints) slot.note(static_cast<std::uint64_t>(static_cast<std::uint32_t>(v)));
    }

    void SetString(Slot& slot, bool on) {
        bool huge = false;
        const std::size_t n = in_.count(huge);
        std::vector<fmi2ValueReference> refs;
        std::vector<std::string> texts;
        std::vector<bool> nulls;
        for (std::size_t i = 0; !huge && i < n; ++i) {
            // About three in four references name the string variable itself, so that most texts
            // reach the code that stores them.
            refs.push_back(in_.below(4) == 0 ? in_.reference() : static_cast<fmi2ValueReference>(kConstants.stringRef()));
            bool null = false;
            texts.push_back(Text(in_, slot.index, null));
            nulls.push_back(null);
        }
        const bool nullArray = huge || in_.below(12) == 0;
        if (!on) return;
        std::vector<fmi2String> values;
        // The pointers are taken only once `texts` is complete, because growing the vector can
        // move short strings and leave earlier pointers dangling.
        for (std::size_t i = 0; i < texts.size(); ++i) values.push_back(nulls[i] ? nullptr : texts[i].c_str());
        slot.status(me().fmi2SetString(slot.c, nullArray ? nullptr : refs.data(), n, nullArray ? nullptr : values.data()));
    }

    void GetString(Slot& slot, bool on) {
        bool huge = false;
        const std::size_t n = in_.count(huge);
        std::vector<fmi2ValueReference> refs(huge ? 0 : n);
        for (auto& r : refs) r = in_.below(3) == 0 ? in_.reference() : static_cast<fmi2ValueReference>(kConstants.stringRef());
        const bool nullArray = huge || in_.below(12) == 0;
        if (!on) return;
        // Starts as nullptr, which note() can record; a text is recorded by its characters, not by
        // its address.
        std::vector<fmi2String> values(refs.size(), nullptr);
        if (slot.status(me().fmi2GetString(slot.c, nullArray ? nullptr : refs.data(), n,
                                           nullArray ? nullptr : values.data())) != fmi2OK) {
            return;
        }
        for (fmi2String v : values) slot.note(v);
        // The host may hand the library's own text straight back.
        if (!values.empty() && values[0] != nullptr && refs[0] == static_cast<fmi2ValueReference>(kConstants.stringRef())) {
            // Source and target may be the same storage here, so a library that releases its old
            // text before copying would read freed memory.
            slot.status(me().fmi2SetString(slot.c, refs.data(), 1, values.data()));
        }
    }

    void Serialize(Slot& slot, bool on) {
        const std::size_t k = in_.below(kStateSlots);
        // About one time in four the buffer is announced up to 39 bytes shorter than the state
        // needs; otherwise the exact size is given.
        const int shortBy = in_.below(4) == 0 ? static_cast<int>(in_.below(40)) : 0;
        const bool nullSize = in_.below(16) == 0, nullBuffer = in_.below(16) == 0;
        if (!on) return;
        std::size_t size = 0;
        const fmi2Status s = slot.status(me().fmi2SerializedFMUstateSize(slot.c, slot.states[k], nullSize ? nullptr : &size));
        if (s != fmi2OK) return;
        slot.note(static_cast<std::uint64_t>(size));
        // Clamped so the subtraction cannot wrap: a size of 30 with shortBy 39 gives 0.
        const std::size_t given = size > static_cast<std::size_t>(shortBy) ? size - static_cast<std::size_t>(shortBy) : 0;
        auto bytes = std::make_unique<fmi2Byte[]>(given + 1);
        if (slot.status(me().fmi2SerializeFMUstate(slot.c, slot.states[k], nullBuffer ? nullptr : bytes.get(), given)) ==
            fmi2OK) {
            // Replaced only on success, so Deserialize has the last complete state to start from.
            slot.serialized.assign(bytes.get(), bytes.get() + given);
            // Recording the content requires that equal histories serialize to equal bytes, with
            // no addresses or leftovers among them. Only whole eight-byte words are recorded: 20
            // bytes give the words at 0 and 8.
            for (std::size_t i = 0; i + 8 <= given; i += 8) {
                std::uint64_t w;
                std::memcpy(&w, bytes.get() + i, 8);
                slot.note(w);
            }
        }
    }

    // Writes the value only if it fits completely and otherwise leaves the bytes alone, so the
    // mutations need no length checks of their own. Going through memcpy allows any alignment.
    template <typename T>
    static void Put(Bytes& bytes, std::size_t offset, T value) {
        if (offset + sizeof value <= bytes.size()) std::memcpy(bytes.data() + offset, &value, sizeof value);
    }

    void Deserialize(Slot& slot, bool on) {
        const std::size_t k = in_.below(kStateSlots);
        const std::size_t how = in_.below(6);
        const std::uint32_t at = in_.word(), value = in_.word();
        // Between 0 and 1016 bytes, in steps of four.
        const std::size_t length = in_.below(255) * 4;
        Bytes random;
        if (how == 4) {
            for (std::size_t i = 0; i < length; ++i) random.push_back(in_.byte());
        }
        const bool nullState = in_.below(16) == 0;
        if (!on) return;
        // The mutations work on a copy, so the kept state stays intact for later calls.
        Bytes bytes = slot.serialized;
        const std::size_t size = bytes.size();
        switch (how) {
            case 0: break;  // as it was serialized
            // The | 1 keeps the mask from being zero, so the chosen byte does change.
            case 1: if (size > 0) bytes[at % size] ^= static_cast<unsigned char>(value | 1); break;
            // Overwrites one aligned four-byte word behind the first 16 bytes. With size 40 and at
            // 30: 30 % 24 = 6, rounded down to 4, gives offset 20. The test on size also keeps the
            // modulo away from zero.
            case 2: if (size > 16) Put(bytes, 16 + (at % (size - 16)) / 4 * 4, value); break;
            // Cuts the state short or extends it by up to 63 fill bytes. With size 40 and at 100
            // the result is 100 bytes long, since 100 % 104 = 100.
            case 3: bytes.resize(at % (size + 64), static_cast<unsigned char>(value)); break;
            case 4:  // random bytes behind the tag and a size word that covers them
                bytes = random;
                // Grows short input to the length of the header, so that the tag and the size word
                // both have room.
                bytes.resize(std::max<std::size_t>(bytes.size(), corvane::kSnapshotHeaderSize));
                Put(bytes, 0, corvane::kSnapshotTag);
                Put(bytes, 8, static_cast<std::int64_t>(bytes.size()));
                break;
            // Going through a signed 32-bit value also produces negative sizes: 0xffffffff becomes
            // -1.
            default: Put(bytes, 8, static_cast<std::int64_t>(static_cast<std::int32_t>(value))); break;  // any size word
        }
        // An array of exactly its size, so the sanitizer sees any read past it.
        auto exact = std::make_unique<fmi2Byte[]>(bytes.size() + 1);
        if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
        fmi2FMUstate fresh = nullptr;
        const fmi2Status s =
            slot.status(me().fmi2DeSerializeFMUstate(slot.c, exact.get(), bytes.size(), nullState ? nullptr : &fresh));
        if (s != fmi2OK) {
            // With a refusal the host has no reason to free anything, so a block handed out here
            // would be lost.
            if (fresh != nullptr) Finding("refused state handed out a block");
            return;
        }
        // The old state is freed before its handle is overwritten; otherwise its block would still
        // be live when the run ends.
        if (slot.states[k] != nullptr) slot.status(me().fmi2FreeFMUstate(slot.c, &slot.states[k]));
        slot.states[k] = fresh;
    }

    void DirectionalDerivative(Slot& slot, bool on) {
        bool hugeU = false, hugeK = false;
        // The two counts are drawn independently, so either side can be huge while the other is
        // ordinary. The seed has one value per known, the result one per unknown.
        const std::size_t nu = in_.count(hugeU), nk = in_.count(hugeK);
        std::vector<fmi2ValueReference> unknown(hugeU ? 0 : nu), known(hugeK ? 0 : nk);
        for (auto& r : unknown) r = in_.reference();
        for (auto& r : known) r = in_.reference();
        std::vector<double> seed(known.size());
        for (auto& v : seed) v = in_.real();
        if (!on) return;
        std::vector<double> out(unknown.size(), -7.0);
        if (slot.status(me().fmi2GetDirectionalDerivative(slot.c, hugeU ? nullptr : unknown.data(), nu,
                                                          hugeK ? nullptr : known.data(), nk,
                                                          hugeK ? nullptr : seed.data(), hugeU ? nullptr : out.data())) ==
            fmi2OK) {
            for (double v : out) slot.note(v);
        }
    }

    void Video(Slot& slot, bool on) {
        const std::size_t how = in_.below(4);
        if (!on) return;
        const auto length = reinterpret_cast<getCorvaneVideoDataLengthTYPE>(library->modelExchange.symbol("getCorvaneVideoDataLength"));
        const auto data = reinterpret_cast<getCorvaneVideoDataTYPE>(library->modelExchange.symbol("getCorvaneVideoData"));
        if (how == 0) {
            // One time in four both functions are called with NULL in place of the output, and
            // only the statuses are recorded.
            slot.status(length(slot.c, nullptr));
            slot.status(data(slot.c, nullptr));
            return;
        }
        // Starts at -1 so that a length the library did not write is caught by the range check.
        int n = -1;
        slot.status(length(slot.c, &n));
        slot.note(static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)));
        // Must come before the buffer is made: a negative n would convert to an enormous size. The
        // upper limit of 1048576 doubles keeps the buffer to 8 MiB.
        if (n < 0 || n > (1 << 20)) Finding("video length out of range", static_cast<std::size_t>(n));
        std::vector<double> buffer(static_cast<std::size_t>(n), -7.0);  // exactly the length asked for
        if (slot.status(data(slot.c, buffer.empty() ? nullptr : buffer.data())) == fmi2OK) {
            for (double v : buffer) slot.note(v);
        }
    }

    // 0 set states, 1 derivatives, 2 indicators, 3 get states, 4 nominals
    void ContinuousArray(Slot& slot, bool on, int which) {
        // Indicators have a length of their own; the other four arrays have one element per state.
        const int size = which == 2 ? kConstants.numEventIndicators : kConstants.numStates;
        const std::uint8_t pick = in_.byte();
        std::size_t n = static_cast<std::size_t>(size);
        bool null = false;
        // Counts within three of the largest std::size_t, with a NULL array because none can be
        // that long.
        if (pick >= 250) { n = std::numeric_limits<std::size_t>::max() - (pick & 3); null = true; }
        else if (pick >= 160) n = static_cast<std::size_t>(std::max(0, size + static_cast<int>(pick % 5) - 2));
        null = null || pick % 29 == 0;
        std::vector<double> values(null ? 0 : n);
        for (auto& v : values) v = which == 0 ? in_.real() : -7.0;
        if (!on) return;
        double* p = null ? nullptr : values.data();
        // An empty vector's data() may or may not be null, so the pointer is settled here and an
        // empty array is passed the same way each time.
        if (!null && n == 0) p = nullptr;
        fmi2Status s;
        switch (which) {
            case 0: s = slot.status(me().fmi2SetContinuousStates(slot.c, p, n)); break;
            case 1: s = slot.status(me().fmi2GetDerivatives(slot.c, p, n)); break;
            case 2: s = slot.status(me().fmi2GetEventIndicators(slot.c, p, n)); break;
            case 3: s = slot.status(me().fmi2GetContinuousStates(slot.c, p, n)); break;
            default: s = slot.status(me().fmi2GetNominalsOfContinuousStates(slot.c, p, n)); break;
        }
        // The set call, which == 0, has no result to record; its values came from the input.
        if (s == fmi2OK && which != 0) for (double v : values) slot.note(v);
    }

    [[clang::no_sanitize("function")]] void StatusQuery(Slot& slot, bool on) {
        // About one time in four the kind is any 32-bit number; otherwise it is 0 to 3, the values
        // fmi2StatusKind defines.
        const int kind = in_.below(4) == 0 ? static_cast<int>(in_.word()) : static_cast<int>(in_.below(4));
        const std::size_t which = in_.below(5);
        const bool null = in_.below(6) == 0;
        if (!on) return;
        // The kind passed as the plain integer a C host may pass (see Instantiate).
        union { fmi2Status status; fmi2Real real; fmi2Integer integer; fmi2String text; } value{};
        // Clears every byte of the union, so a member the library did not write still reads as
        // zero.
        std::memset(&value, 0, sizeof value);
        fmi2Status s;
        switch (which) {
            case 0: s = reinterpret_cast<fmi2Status (*)(fmi2Component, int, fmi2Status*)>(cs().fmi2GetStatus)(slot.c, kind, null ? nullptr : &value.status); break;
            case 1: s = reinterpret_cast<fmi2Status (*)(fmi2Component, int, fmi2Real*)>(cs().fmi2GetRealStatus)(slot.c, kind, null ? nullptr : &value.real); break;
            case 2: s = reinterpret_cast<fmi2Status (*)(fmi2Component, int, fmi2Integer*)>(cs().fmi2GetIntegerStatus)(slot.c, kind, null ? nullptr : &value.integer); break;
            case 3: s = reinterpret_cast<fmi2Status (*)(fmi2Component, int, fmi2Boolean*)>(cs().fmi2GetBooleanStatus)(slot.c, kind, null ? nullptr : &value.integer); break;
            default: {
                s = reinterpret_cast<fmi2Status (*)(fmi2Component, int, fmi2String*)>(cs().fmi2GetStringStatus)(slot.c, kind, null ? nullptr : &value.text);
                slot.status(s);
                // The text gets its own branch because it is recorded by content; the code after
                // the switch handles plain numbers.
                if (s == fmi2OK) slot.note(value.text);
                return;
            }
        }
        slot.status(s);
        if (s != fmi2OK) return;
        if (which == 0) CheckStatus(value.status);
        if (which == 1) slot.note(value.real);
        else slot.note(static_cast<std::uint64_t>(static_cast<std::uint32_t>(value.integer)));
    }

    void InputDerivatives(Slot& slot, bool on) {
        const bool output = in_.flag();
        bool huge = false;
        const std::size_t n = in_.count(huge);
        std::vector<fmi2ValueReference> refs(huge ? 0 : n);
        std::vector<int> orders(refs.size());
        std::vector<double> values(refs.size());
        for (std::size_t i = 0; i < refs.size(); ++i) {
            refs[i] = in_.reference();
            // Orders run from -1 to 2. FMI 2.0 counts derivatives from 1, so -1 and 0 are invalid.
            orders[i] = static_cast<int>(in_.below(4)) - 1;
            values[i] = in_.real();
        }
        if (!on) return;
        const auto* r = huge ? nullptr : refs.data();
        const auto* o = huge ? nullptr : orders.data();
        if (output) {
            if (slot.status(cs().fmi2GetRealOutputDerivatives(slot.c, r, n, o, huge ? nullptr : values.data())) == fmi2OK) {
                for (double v : values) slot.note(v);
            }
        } else {
            slot.status(cs().fmi2SetRealInputDerivatives(slot.c, r, n, o, huge ? nullptr : values.data()));
        }
    }

    Input in_;
    int only_;
    // The library holds pointers to these slots from Instantiate until Release, as the callbacks
    // and their environment.
    Slot slots_[2];
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The library is loaded before fuzzing starts, so its coverage counters are seen.
    library = new corvane::fuzz::LoadedLibrary(corvane::fuzz::Load(kModel));
    // A writable array and not a pointer to a literal, because mkdtemp replaces the X characters
    // in place.
    char pattern[] = "/tmp/corvane-api-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) Finding("no temporary folder");
    folder = pattern;
    std::filesystem::create_directory(folder / "a");
    std::filesystem::create_directory(folder / "b");
    // Runs on a normal exit only. abort() skips such handlers, so after a Finding the folder and
    // its result files remain.
    std::atexit([] {
        std::error_code ignored;
        // The overload with an error code does not throw when something cannot be removed, which
        // would end the process from inside an exit handler.
        std::filesystem::remove_all(folder, ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CountingAllocator::Reset();
    Run both(data, size, -1);
    // Leaves both records in `both`, which stays alive to be compared with the replays below.
    both.execute();
    // execute() has released the states and instances, so any block still counted was kept by the
    // library.
    if (CountingAllocator::LiveBlocks() != 0) Finding("blocks left after the last free", CountingAllocator::LiveBlocks());
    for (int i = 0; i < 2; ++i) {
        // Alone, on a thread of its own: nothing another instance left behind can reach it.
        Run alone(data, size, i);
        // Joined at once, so nothing runs in parallel and `alone` can be captured by reference.
        // The new thread starts with fresh thread-local data.
        std::thread([&alone] { alone.execute(); }).join();
        const auto& together = both.slot(i).record;
        const auto& apart = alone.slot(i).record;
        // Compares length and content, so an additional message in one run counts as a difference
        // too.
        if (together != apart) {
            std::size_t k = 0;
            while (k < together.size() && k < apart.size() && together[k] == apart[k]) ++k;
            // k is the first position that differs, or the shorter length when one record is the
            // start of the other: {0, 5} against {0, 5, 9} reports 2.
            Finding(i == 0 ? "instance a answered differently beside instance b" : "instance b answered differently beside instance a", k);
        }
    }
    // The count was zero before the replays, so anything left now was allocated during them.
    if (CountingAllocator::LiveBlocks() != 0) Finding("blocks left after the replays", CountingAllocator::LiveBlocks());
    return 0;
}
