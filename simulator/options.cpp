#include "simulator/options.h"

#include <cstdio>

namespace corvane::sim {

int ReportError(const std::string& message) {
    std::string line = message;
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    std::fprintf(stderr, "corvane-sim: error: %s\n", line.c_str());
    return 1;
}

}  // namespace corvane::sim
