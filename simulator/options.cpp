#include "simulator/options.h"

#include <cstdio>

#include "simulator/printable.h"

namespace corvane::sim {

int ReportError(const std::string& message) {
    // Messages quote file names and contents, which may hold anything; escaped,
    // a line break among them cannot make the one line two.
    std::fprintf(stderr, "corvane-sim: error: %s\n", Printable(message).c_str());
    return 1;
}

}  // namespace corvane::sim
