// `info`: what an FMU is, read from its archive without loading any binary:
// identity, kinds with their model identifiers and capability flags, the
// platforms it has binaries for, the default experiment and the variables.
#pragma once

#include <filesystem>
#include <string>

namespace corvane::sim {

struct InfoOptions {
    std::filesystem::path fmu;
    bool json = false;
};

// Writes the summary to standard output, as a table or as one JSON object.
void Info(const InfoOptions& options);

}  // namespace corvane::sim
