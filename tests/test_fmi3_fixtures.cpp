// The FMI 3.0 fixture FMUs do what tests/fixtures/fmi3/ documents, so that
// the simulator's tests can predict their values: Fixture3_Types solves its
// state exactly in Co-Simulation, echoes every type (Int64 beyond a double's
// 53 bits), reports its time event in Model Exchange and refuses what FMI
// 3.0 forbids; Fixture3_Stop ends the run itself and restores its state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/fmi3_library.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Handed over at instantiation, where an FMU compares it with the token it was built with and
// answers a null instance on a mismatch.
const char* const kTypesToken = "{f1a7c0de-0003-4000-8000-0000000000a1}";
// Value references of Fixture3_Types the refusals use.
constexpr fmi3ValueReference kX = 1, kF64In = 12, kI8In = 14;
const char* const kStopToken = "{f1a7c0de-0003-4000-8000-0000000000b2}";

// The name serves twice, as the folder of the unpacked FMU and as the stem of its library:
// Fixture3_Stop gives Fixture3_Stop/binaries/x86_64-linux/Fixture3_Stop.so under the staging
// folder.
fs::path FixtureLibrary(const std::string& name) {
    return fs::path(CORVANE_FIXTURE_STAGING_DIR) / name / "binaries/x86_64-linux" / (name + ".so");
}

// GoogleTest builds a new fixture object for each test, so both libraries are loaded anew each
// time. Instances are not tracked here: each test frees its own before the library members are
// destroyed.
class Fixture3 : public testing::Test {
protected:
    // Returns an instance at time 0 that is ready for fmi3DoStep: event mode is declined, so
    // leaving Initialization Mode leads straight to Step Mode. The checks are EXPECT because
    // ASSERT needs a function returning void. The caller frees the instance.
    fmi3Instance CoSimulation(const host::Fmi3Library& library, const char* token, bool earlyReturnAllowed = false) {
        fmi3Instance instance = library.api().fmi3InstantiateCoSimulation("cs", token, nullptr, false, false, false,
                                                                          earlyReturnAllowed, nullptr, 0, nullptr,
                                                                          nullptr, nullptr);
        EXPECT_NE(instance, nullptr);
        EXPECT_EQ(library.api().fmi3EnterInitializationMode(instance, false, 0.0, 0.0, false, 0.0), fmi3OK);
        EXPECT_EQ(library.api().fmi3ExitInitializationMode(instance), fmi3OK);
        return instance;
    }
    double Float64(const host::Fmi3Library& library, fmi3Instance instance, fmi3ValueReference vr) {
        // NaN compares unequal to everything, so a get that writes nothing cannot satisfy the
        // caller's check.
        double value = NAN;
        EXPECT_EQ(library.api().fmi3GetFloat64(instance, &vr, 1, &value, 1), fmi3OK);
        return value;
    }

    host::Fmi3Library types_{FixtureLibrary("Fixture3_Types")};
    host::Fmi3Library stop_{FixtureLibrary("Fixture3_Stop")};
};

TEST_F(Fixture3, TypesCoSimulationSolvesTheStateExactlyAndEchoesEveryInput) {
    const auto& api = types_.api();
    fmi3Instance c = CoSimulation(types_, kTypesToken);
    bool event = false, terminate = false, early = false;
    double t = 0.0;
    // The end time the library reports is passed back as the next start, so both sides carry the
    // same rounding over the 100 steps; a start that differs from the instance's time is refused.
    for (int k = 0; k < 100; ++k) ASSERT_EQ(api.fmi3DoStep(c, t, 0.01, true, &event, &terminate, &early, &t), fmi3OK);
    EXPECT_NEAR(t, 1.0, 1e-12);
    // The tolerance separates an exact solution from a numerical one: explicit Euler with this
    // step would give 0.99^100 = 0.36603 instead of 0.36788.
    EXPECT_NEAR(Float64(types_, c, 1), std::exp(-1.0), 1e-12);  // x = exp(-t)
    fmi3ValueReference crossings = 7, after = 8;
    fmi3Int32 count = -1;
    fmi3Boolean afterTimeEvent = false;
    EXPECT_EQ(api.fmi3GetInt32(c, &crossings, 1, &count, 1), fmi3OK);
    EXPECT_EQ(api.fmi3GetBoolean(c, &after, 1, &afterTimeEvent, 1), fmi3OK);
    EXPECT_EQ(count, 1);  // x passed 0.5 at t = ln 2
    EXPECT_TRUE(afterTimeEvent);

    const fmi3ValueReference f64In = 12, i64In = 26, u64In = 28, sIn = 32, binIn = 34, v3In = 40;
    const double u = 0.5, v3[3] = {-1.0, 0.25, 4.0};
    // Above 2^53 doubles are 2 apart, so a detour through double would turn ...995 into ...996.
    // The unsigned value below is 2^64 - 3, which neither a double nor a signed 64-bit integer can
    // hold.
    const fmi3Int64 big = 9007199254740995LL;  // 2^53 + 3
    const fmi3UInt64 huge = 18446744073709551613ULL;
    // The text contains "% d", a valid printf conversion, so it would come back changed if it were
    // ever used as a format.
    const fmi3String text = "50% done";
    // The leading zero would end a C string at once, so the echo is right only if the length
    // travels with the pointer.
    const fmi3Byte bytes[] = {0, 1, 255};
    const fmi3Binary binary = bytes;
    const size_t size = sizeof bytes;
    ASSERT_EQ(api.fmi3SetFloat64(c, &f64In, 1, &u, 1), fmi3OK);
    // One value reference but three values: FMI 3.0 counts array elements apart from variables.
    ASSERT_EQ(api.fmi3SetFloat64(c, &v3In, 1, v3, 3), fmi3OK);
    ASSERT_EQ(api.fmi3SetInt64(c, &i64In, 1, &big, 1), fmi3OK);
    ASSERT_EQ(api.fmi3SetUInt64(c, &u64In, 1, &huge, 1), fmi3OK);
    ASSERT_EQ(api.fmi3SetString(c, &sIn, 1, &text, 1), fmi3OK);
    ASSERT_EQ(api.fmi3SetBinary(c, &binIn, 1, &size, &binary, 1), fmi3OK);
    // The inputs set above are read back only after a step; a get in between is an error, as the
    // refusals below check.
    ASSERT_EQ(api.fmi3DoStep(c, t, 0.01, true, &event, &terminate, &early, &t), fmi3OK);

    const fmi3ValueReference outputs[] = {13, 41, 42};  // f64_out, v3_out[3], m[2][3]
    // Values lie end to end in the order of the references, the matrix row by row: 1 + 3 + 6 = 10.
    double values[10] = {};
    ASSERT_EQ(api.fmi3GetFloat64(c, outputs, 3, values, 10), fmi3OK);
    // The last six match (row + 1) * v3[column] + u: -1 + 0.5 = -0.5 opens the first row, 2 * 4 +
    // 0.5 = 8.5 closes the second.
    EXPECT_THAT(values, testing::ElementsAre(0.5, -1.0, 0.25, 4.0, -0.5, 0.75, 4.5, -1.5, 1.0, 8.5));
    const fmi3ValueReference i64Out = 27, u64Out = 29, sOut = 33, binOut = 35;
    fmi3Int64 bigOut = 0;
    fmi3UInt64 hugeOut = 0;
    // The text and binary pointers will refer to memory the FMU owns, so they are compared before
    // the instance is freed and are never freed here.
    fmi3String textOut = nullptr;
    fmi3Binary binaryOut = nullptr;
    size_t sizeOut = 0;
    EXPECT_EQ(api.fmi3GetInt64(c, &i64Out, 1, &bigOut, 1), fmi3OK);
    EXPECT_EQ(api.fmi3GetUInt64(c, &u64Out, 1, &hugeOut, 1), fmi3OK);
    EXPECT_EQ(api.fmi3GetString(c, &sOut, 1, &textOut, 1), fmi3OK);
    EXPECT_EQ(api.fmi3GetBinary(c, &binOut, 1, &sizeOut, &binaryOut, 1), fmi3OK);
    EXPECT_EQ(bigOut, big);
    EXPECT_EQ(hugeOut, huge);
    EXPECT_STREQ(textOut, text);
    // Must hold before memcmp, which would otherwise read past the shorter block.
    ASSERT_EQ(sizeOut, size);
    EXPECT_EQ(std::memcmp(binaryOut, bytes, size), 0);
    api.fmi3FreeInstance(c);
}

TEST_F(Fixture3, TypesModelExchangeSchedulesItsTimeEvent) {
    const auto& api = types_.api();
    fmi3Instance c = api.fmi3InstantiateModelExchange("me", kTypesToken, nullptr, false, false, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(api.fmi3EnterInitializationMode(c, false, 0.0, 0.0, true, 1.0), fmi3OK);
    ASSERT_EQ(api.fmi3ExitInitializationMode(c), fmi3OK);
    // Every flag starts as the opposite of what is expected, so an output the library leaves
    // untouched fails the test.
    bool update = true, terminate = true, nominals = true, values = true, defined = false;
    double next = 0.0;
    ASSERT_EQ(api.fmi3UpdateDiscreteStates(c, &update, &terminate, &nominals, &values, &defined, &next), fmi3OK);
    EXPECT_TRUE(defined);
    EXPECT_EQ(next, 0.5);
    EXPECT_FALSE(update || terminate || nominals || values);
    double z = 0.0;
    // x starts at exp(0) = 1 and the threshold is 0.5, hence the indicator 0.5.
    ASSERT_EQ(api.fmi3GetEventIndicators(c, &z, 1), fmi3OK);
    EXPECT_EQ(z, 0.5);  // x - threshold at the start
    ASSERT_EQ(api.fmi3EnterContinuousTimeMode(c), fmi3OK);
    // The host brings time to the announced event before it enters Event Mode; the update that
    // follows handles the event and announces no further one.
    ASSERT_EQ(api.fmi3SetTime(c, 0.5), fmi3OK);
    ASSERT_EQ(api.fmi3EnterEventMode(c), fmi3OK);
    ASSERT_EQ(api.fmi3UpdateDiscreteStates(c, &update, &terminate, &nominals, &values, &defined, &next), fmi3OK);
    EXPECT_FALSE(defined);
    fmi3ValueReference after = 8;
    fmi3Boolean afterTimeEvent = false;
    EXPECT_EQ(api.fmi3GetBoolean(c, &after, 1, &afterTimeEvent, 1), fmi3OK);
    EXPECT_TRUE(afterTimeEvent);
    api.fmi3FreeInstance(c);
}

// Each call breaks a rule of FMI 3.0 on a fresh instance in the mode named.
TEST_F(Fixture3, TypesRefusesWhatTheStandardForbids) {
    const auto& api = types_.api();
    struct Case {
        const char* name;
        bool coSimulation;
        // A plain function pointer, so the lambdas cannot capture; the value references they take
        // the address of are therefore namespace constants.
        fmi3Status (*call)(const host::Fmi3Api& api, fmi3Instance c);
    };
    const Case cases[] = {
        {"a discrete input in Continuous-Time Mode", false,
         [](const host::Fmi3Api& a, fmi3Instance c) {
             const fmi3Int8 small = 1;
             a.fmi3EnterContinuousTimeMode(c);
             return a.fmi3SetInt8(c, &kI8In, 1, &small, 1);
         }},
        {"a get between a set and the next step", true,
         [](const host::Fmi3Api& a, fmi3Instance c) {
             const double value = 1.0;
             double out = 0.0;
             a.fmi3SetFloat64(c, &kF64In, 1, &value, 1);
             return a.fmi3GetFloat64(c, &kF64In, 1, &out, 1);
         }},
        {"a value reference of another type", true,
         [](const host::Fmi3Api& a, fmi3Instance c) {
             fmi3Int32 out = 0;
             return a.fmi3GetInt32(c, &kX, 1, &out, 1);
         }},
        {"the state set in Step Mode", true,
         [](const host::Fmi3Api& a, fmi3Instance c) {
             const double value = 1.0;
             return a.fmi3SetFloat64(c, &kX, 1, &value, 1);
         }},
        {"a step from the wrong time", true,
         [](const host::Fmi3Api& a, fmi3Instance c) {
             bool e = false, t = false, r = false;
             double last = 0.0;
             // The instance still stands at 0, so a start of 0.5 does not continue from where it
             // is.
             return a.fmi3DoStep(c, 0.5, 0.1, true, &e, &t, &r, &last);
         }},
        {"Event Mode in Co-Simulation without event mode", true,
         [](const host::Fmi3Api& a, fmi3Instance c) { return a.fmi3EnterEventMode(c); }},
    };
    // Each row gets its own instance, because the error it provokes ends that instance and would
    // hide the next row's result.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        fmi3Instance c = nullptr;
        if (row.coSimulation) {
            c = CoSimulation(types_, kTypesToken);
        } else {
            // Leaves the instance in Event Mode, from which the row's call enters Continuous-Time
            // Mode itself.
            c = api.fmi3InstantiateModelExchange("me", kTypesToken, nullptr, false, false, nullptr, nullptr);
            api.fmi3EnterInitializationMode(c, false, 0.0, 0.0, false, 0.0);
            api.fmi3ExitInitializationMode(c);
        }
        EXPECT_EQ(row.call(api, c), fmi3Error);
        // An error terminates the instance: it only answers gets and its end now.
        EXPECT_EQ(api.fmi3Terminate(c), fmi3Error);
        api.fmi3FreeInstance(c);
    }
}

TEST_F(Fixture3, StopEndsTheRunAtEndTimeAndRunsOnFromARestoredState) {
    const auto& api = stop_.api();
    fmi3Instance c = CoSimulation(stop_, kStopToken, true);
    bool event = false, terminate = false, early = false;
    double t = 0.0;
    fmi3FMUState saved = nullptr;
    std::vector<double> ends;
    // Ends on the terminate flag after 0.12, 0.24, 0.36, 0.48 and 0.5; the bound of 10 only stops
    // a library that never raises it.
    for (int k = 0; k < 10 && !terminate; ++k) {
        ASSERT_EQ(api.fmi3DoStep(c, t, 0.12, true, &event, &terminate, &early, &t), fmi3OK);
        ends.push_back(t);
        // Taken after the second step, so the state holds t = 0.24, x = 0.24 and a step count of
        // 2, the values checked after the restore.
        if (k == 1) {
            ASSERT_EQ(api.fmi3GetFMUState(c, &saved), fmi3OK);
        }
    }
    ASSERT_EQ(ends.size(), 5u);
    EXPECT_DOUBLE_EQ(ends[3], 0.48);
    EXPECT_EQ(t, 0.5);  // endTime, before the step's 0.6
    EXPECT_TRUE(early);
    EXPECT_EQ(Float64(stop_, c, 3), 0.5);  // x, the integral of u = 1
    EXPECT_EQ(api.fmi3DoStep(c, t, 0.12, true, &event, &terminate, &early, &t), fmi3Error);

    // The saved state, through its bytes, in a second instance.
    size_t size = 0;
    // The size comes first because the caller provides the buffer. Saving the bytes still works on
    // c although its last step was an error.
    ASSERT_EQ(api.fmi3SerializedFMUStateSize(c, saved, &size), fmi3OK);
    std::vector<fmi3Byte> bytes(size);
    ASSERT_EQ(api.fmi3SerializeFMUState(c, saved, bytes.data(), size), fmi3OK);
    fmi3Instance other = CoSimulation(stop_, kStopToken);
    fmi3FMUState restored = nullptr;
    ASSERT_EQ(api.fmi3DeserializeFMUState(other, bytes.data(), size, &restored), fmi3OK);
    ASSERT_EQ(api.fmi3SetFMUState(other, restored), fmi3OK);
    EXPECT_DOUBLE_EQ(Float64(stop_, other, 3), 0.24);
    fmi3ValueReference steps = 4;
    fmi3Int32 count = 0;
    EXPECT_EQ(api.fmi3GetInt32(other, &steps, 1, &count, 1), fmi3OK);
    EXPECT_EQ(count, 2);
    // t still holds 0.5 from the first run, while the restored instance stands at 0.24 and has to
    // continue from there.
    t = 0.24;
    EXPECT_EQ(api.fmi3DoStep(other, t, 0.12, true, &event, &terminate, &early, &t), fmi3OK);
    EXPECT_FALSE(terminate);
    EXPECT_DOUBLE_EQ(Float64(stop_, other, 3), 0.36);
    // Each state is released through the instance that created it, while that instance still
    // exists.
    api.fmi3FreeFMUState(other, &restored);
    api.fmi3FreeFMUState(c, &saved);
    api.fmi3FreeInstance(other);
    api.fmi3FreeInstance(c);
}

}  // namespace
}  // namespace corvane::test
