// What the user asked of one simulation run, as parsed from the command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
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
    // The euler solver's step; with bdf and adams the largest step the solver may take.
    std::optional<double> step;
    std::vector<std::string> settings;  // name=value
    std::optional<std::filesystem::path> inputFile;
    std::optional<std::string> resultFile;
    std::optional<std::filesystem::path> output;  // "-" is standard output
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
    bool quiet = false;  // no progress bar
    std::optional<double> timeout;  // wall-clock seconds the run may take
    // A run planned to write more rows than this is refused: a default
    // experiment with a tiny step or a huge stop time would never end.
    std::uint64_t maxRows = kDefaultMaxRows;
    static constexpr std::uint64_t kDefaultMaxRows = 10'000'000;
};

struct DecodeOptions {
    std::filesystem::path fmu;
    std::filesystem::path resultFile;
    std::optional<std::filesystem::path> output;  // "-" is standard output
};

// Every failure the tool reports: one line for the user, no stack of causes.
struct ToolError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Prints a failure as the tool's one error line on standard error; returns
// the exit status of a failed command, 1.
int ReportError(const std::string& message);

// What a finished run reports.
struct RunSummary {
    double endTime = 0.0;
    bool endedByModel = false;  // the model stopped the run before the stop time
    // The recorded variables at the end, each as its CSV cell reads.
    std::vector<std::pair<std::string, std::string>> finalValues;
};

// Runs one simulation. Nothing the user owns is touched before every check
// passed; the result files replace their targets only when the run succeeds,
// and on a failure after the first row the rows are kept under
// PartialName(output), which the error names. Throws ToolError.
RunSummary Simulate(const SimulationOptions& options);
class LoadedFmu;
// One run of an FMU loaded earlier, which must be the one `options` names;
// its instance stays readable (terminated) until the next run starts.
RunSummary Simulate(const SimulationOptions& options, LoadedFmu& loaded);
void Decode(const DecodeOptions& options);

}  // namespace corvane::sim
