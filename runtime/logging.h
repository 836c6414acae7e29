// Messages to the host's logger. The format and its arguments go to the
// logger unformatted, as the FMI logger expects; the macros below let the
// compiler check every argument against its conversion.
#pragma once

#include "runtime/function_names.h"
#include "runtime/instance.h"

namespace corvane {

[[gnu::format(printf, 1, 2)]] inline int CheckedFormat(const char*, ...) { return 0; }

// `functions`: the host's record, or the callbacks an instance keeps of it.
template <typename Functions, typename... Args>
void SendToLogger(const Functions& functions, const char* instanceName, fmi2Status status,
                  const char* category, const char* format, Args... args) {
    functions.logger(functions.componentEnvironment, instanceName, status, category, format, args...);
}

// A text argument that could be NULL goes to the logger as an empty text.
inline const char* TextOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// Forwards the instance's model message as "[%s]: %s" with the function name, whatever loggingOn says.
void LogModelMessage(const ModelInstance& instance, const char* functionName, const char* category,
                     fmi2Status status);

}  // namespace corvane

// Sends a message with the given status and category, whatever loggingOn says.
#define CORVANE_LOG(instance, status, category, ...)                                          \
    ((void)sizeof(::corvane::CheckedFormat(__VA_ARGS__)),                                     \
     ::corvane::SendToLogger((instance).functions, (instance).instanceName, (status), (category), __VA_ARGS__))

// Sends a trace message (status fmi2OK, category "log") only while loggingOn is set.
#define CORVANE_TRACE(instance, ...)                                                          \
    ((void)sizeof(::corvane::CheckedFormat(__VA_ARGS__)),                                     \
     (instance).loggingOn != 0 ? ::corvane::SendToLogger((instance).functions, (instance).instanceName, fmi2OK, \
                                                         "log", __VA_ARGS__)                  \
                               : (void)0)
