// What the runtime's logger needs to reach an FMI 3.0 host: the record an FMI
// 3.0 library keeps in each instance (runtime/instance.h) as the environment
// of the runtime's logger.
#pragma once

#include "runtime/fmi3.h"

namespace corvane::fmi3 {

struct FaceLogger {
    fmi3LogMessageCallback logMessage;      // may be NULL: the host then gets no messages
    fmi3InstanceEnvironment environment;
    unsigned enabled;                       // the enabled categories
};

}  // namespace corvane::fmi3
