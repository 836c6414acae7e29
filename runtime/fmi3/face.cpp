// The FMI 3.0 face's common part: the logger between the runtime and the FMI
// 3.0 host, instantiation over the C heap (the runtime's HostFunctions) in
// place of the host allocator FMI 3.0 no longer has, freeing, debug logging
// and the refusals.
#include "runtime/fmi3/face.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/fmi2_functions.h"
#include "runtime/logging.h"
#include "runtime/routines.h"

namespace corvane::fmi3 {
namespace {

static_assert(kCategoryNames[5].category == kLogEvents);
constexpr const char* kLogEventsName = CORVANE_EVENT_CATEGORY;

// The category of a message follows its status: the runtime's OK messages are
// its trace of calls, except those it sends under logEvents, every other one
// accompanies the status of its name.
const CategoryName& CategoryOf(fmi2Status status, const char* category) {
    switch (status) {
        case fmi2OK: return std::strcmp(category, kLogEventsName) == 0 ? kCategoryNames[5] : kCategoryNames[0];
        case fmi2Warning: return kCategoryNames[1];
        case fmi2Discard: return kCategoryNames[2];
        case fmi2Error: return kCategoryNames[3];
        default: return kCategoryNames[4];
    }
}

constexpr std::size_t kShortMessage = 512;

// The runtime's logger in an FMI 3.0 library: formats the message (an FMI 3.0
// logger takes finished text) and hands it on when its category is enabled.
[[gnu::format(printf, 5, 6)]] void ForwardToHost(fmi2ComponentEnvironment environment, fmi2String /*instanceName*/,
                                                 fmi2Status status, fmi2String categoryName, fmi2String message, ...) {
    const FaceLogger& logger = *static_cast<const FaceLogger*>(environment);
    const CategoryName& category = CategoryOf(status, categoryName);
    if (logger.logMessage == nullptr || (logger.enabled & category.category) == 0) return;
    std::va_list args;
    va_start(args, message);
    std::va_list again;
    va_copy(again, args);
    char text[kShortMessage];
    const int length = std::vsnprintf(text, sizeof text, message, args);
    va_end(args);
    char* longText = nullptr;
    if (length >= static_cast<int>(sizeof text)) {
        // A long text (a model message may hold thousands of characters) is
        // formatted again into a buffer of its size; without one it goes out cut.
        longText = static_cast<char*>(std::malloc(static_cast<std::size_t>(length) + 1));
        if (longText != nullptr) std::vsnprintf(longText, static_cast<std::size_t>(length) + 1, message, again);
    }
    va_end(again);
    const char* finished = longText != nullptr ? longText : (length < 0 ? "" : text);
    logger.logMessage(logger.environment, static_cast<fmi3Status>(status), category.name, finished);
    std::free(longText);
}

}  // namespace

void RefuseMode(ModelInstance* instance, const char* functionName) {
    if (instance == nullptr) return;
    RefuseCallState(instance, functionName);
    SetMode(*instance, kTerminated);
}

fmi3Status RefuseUnsupported(ModelInstance* instance, const char* functionName, const char* what) {
    if (instance == nullptr) return fmi3Error;
    SetMode(*instance, kTerminated);
    CORVANE_LOG(*instance, fmi2Error, "error", "[%s]: Not supported: %s.", functionName, what);
    return fmi3Error;
}

fmi3Status RefuseValueCount(ModelInstance* instance, const char* functionName, std::size_t nValues,
                            std::size_t nValueReferences) {
    SetMode(*instance, kTerminated);
    const auto clamped = [](std::size_t n) { return n < static_cast<std::size_t>(INT_MAX) ? static_cast<int>(n) : INT_MAX; };
    RefuseArgumentValue(instance, functionName, "nValues", clamped(nValues), clamped(nValueReferences));
    return fmi3Error;
}

void RefuseInstantiation(fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                         fmi3LogMessageCallback logMessage, const char* message) {
    if (loggingOn && logMessage != nullptr) logMessage(environment, fmi3Error, "logStatusError", message);
}

fmi3Instance Instantiate(fmi2Type type, fmi3String instanceName, fmi3String instantiationToken, fmi3Boolean visible,
                         fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                         fmi3LogMessageCallback logMessage) {
    // FMI 3.0 sends nothing at all while the host has logging off. The record
    // serves the instantiation from here, then from the instance's own block.
    FaceLogger logger{logMessage, environment, loggingOn ? kAllCategories : 0u};
    const fmi2CallbackFunctions functions{&ForwardToHost, &HostFunctions::allocateMemory, &HostFunctions::freeMemory, nullptr, &logger};
    // The instantiation token is the GUID the FMI 2.0 instantiation checks.
    fmi2Component c = fmi2Instantiate(instanceName, type, instantiationToken, nullptr, &functions,
                                      visible ? fmi2True : fmi2False, loggingOn ? fmi2True : fmi2False);
    if (c == nullptr) return nullptr;
    ModelInstance* instance = AsInstance(c);
    instance->functions.componentEnvironment = ::new (static_cast<void*>(instance->functions.faceLogger)) FaceLogger(logger);
    if (type == fmi2ModelExchange) {
        // FMI 3.0 lets a host read start values before initialization; the
        // initialization starts from these defaults again, so they change nothing.
        BoundModel().routines.setDefaults(instance->dataVector, instance->eventState);
    }
    SetMode(*instance, kInstantiated);
    return c;
}

}  // namespace corvane::fmi3

using namespace corvane;
using namespace corvane::fmi3;

CORVANE_EXPORT const char* fmi3GetVersion() { return fmi3Version; }

CORVANE_EXPORT void fmi3FreeInstance(fmi3Instance c) {
    fmi2FreeInstance(c);
}

CORVANE_EXPORT fmi3Status fmi3SetDebugLogging(fmi3Instance c, fmi3Boolean loggingOn, size_t nCategories,
                                              const fmi3String categories[]) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3SetDebugLogging", kModesSetDebugLogging)) return fmi3Error;
    if (nCategories > 0 && NullRefused(instance, "fmi3SetDebugLogging", "categories[]", categories)) return fmi3Error;
    // No categories named: the switch applies to all of them.
    unsigned chosen = nCategories == 0 ? kAllCategories : 0u;
    for (size_t i = 0; i < nCategories; ++i) {
        const char* name = categories[i];
        unsigned found = 0;
        for (const CategoryName& known : kCategoryNames) {
            if (name != nullptr && std::strcmp(name, known.name) == 0) found = known.category;
        }
        if (found == 0) {
            SetMode(*instance, kTerminated);
            CORVANE_LOG(*instance, fmi2Error, "error", "[fmi3SetDebugLogging]: Unknown log category %s.",
                        TextOrEmpty(name));
            return fmi3Error;
        }
        chosen |= found;
    }
    FaceLogger& logger = LoggerOf(*instance);
    logger.enabled = loggingOn ? (logger.enabled | chosen) : (logger.enabled & ~chosen);
    // The runtime traces calls only while logCalls is enabled, so other
    // categories leave the functions on their quiet road.
    const fmi2Status status = SetDebugLoggingAfterCheck(
        *instance, (logger.enabled & kLogCalls) != 0 ? fmi2True : fmi2False, 0, nullptr);
    SetMode(*instance, ModeOf(*instance));  // on or off the quiet road with loggingOn
    return Answer(status);
}
