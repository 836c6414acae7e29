// What the user asked of one simulation run, as parsed from the command line.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::sim {

enum class Solver { Bdf, Adams, Euler };

struct SimulationOptions {
    std::filesystem::path fmu;
    std::string interface;  // "me", "cs" or empty: the one the archive has, Model Exchange when both
    std::optional<double> startTime;
    std::optional<double> stopTime;
    std::optional<double> outputInterval;
    std::optional<double> tolerance;
    Solver solver = Solver::Bdf;
    std::optional<double> eulerStep;
    std::vector<std::string> settings;  // name=value
    std::optional<std::filesystem::path> inputFile;
    std::optional<std::string> resultFile;
    std::optional<std::filesystem::path> output;
    std::vector<std::string> variables;
    std::optional<std::filesystem::path> plot;
    std::vector<std::string> plotVariables;
    std::optional<std::filesystem::path> saveState;
    std::optional<std::filesystem::path> loadState;
    bool live = false;
    bool events = false;
    bool logCalls = false;
    bool debugLogging = false;
    bool strict = false;  // refuse an FMU that fails validation
};

struct DecodeOptions {
    std::filesystem::path fmu;
    std::filesystem::path resultFile;
    std::optional<std::filesystem::path> output;
};

// Every failure the tool reports: one line for the user, no stack of causes.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class LoadedFmu;

void Simulate(const SimulationOptions& options);
// One run of an FMU loaded earlier, which must be the one `options` names;
// its instance stays readable (terminated) until the next run starts.
void Simulate(const SimulationOptions& options, LoadedFmu& loaded);
void Decode(const DecodeOptions& options);

}  // namespace corvane::sim
