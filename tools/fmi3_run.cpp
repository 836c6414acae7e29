// corvane-fmi3-run: runs an FMI 3.0 archive on its default experiment through
// our FMI 3.0 host (explicit Euler for Model Exchange, equal communication
// steps for Co-Simulation) and writes every output at every step as CSV. The
// main job uses it to check the FMI 3.0 archives against the analytic
// solutions.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/cs_driver.h"
#include "host/fmi3_library.h"
#include "host/fmi3_model_description.h"
#include "host/fmu_archive.h"
#include "host/me_driver.h"
#include "host/temporary_directory.h"

namespace {

using namespace corvane::host;

struct Options {
    std::string archive;
    std::string output;
    // Empty means no table was given, and Simulate then sets no input function on the driver.
    std::string input;  // CSV: time and one input column, linear between rows
    double step = 0.001;
};

struct InputTable {
    fmi2ValueReference reference = 0;
    std::vector<std::pair<double, double>> points;

    // Needs at least one row, which ReadInput ensures, and rows in ascending time. Times outside
    // the table hold the first or last value. Between rows (0, 0) and (2, 10), time 0.5 gives 0 +
    // 10 * 0.5 / 2 = 2.5. Two rows with one time make a jump: with (1, 0) followed by (1, 5), time
    // 1 still gives 0, and later times start from 5.
    double at(double time) const {
        if (time <= points.front().first) return points.front().second;
        for (std::size_t i = 1; i < points.size(); ++i) {
            const auto [t0, v0] = points[i - 1];
            const auto [t1, v1] = points[i];
            if (time <= t1) return t1 == t0 ? v1 : v0 + (v1 - v0) * (time - t0) / (t1 - t0);
        }
        return points.back().second;
    }
};

// Matches the header's second column against the Float64 variables, so "time,u" needs an input
// named exactly "u". A missing header, an unknown name or a table without rows throws, and main
// turns that into exit code 1.
InputTable ReadInput(const std::string& path, const Fmi3ModelDescription& description) {
    std::ifstream in(path);
    std::string header;
    if (!std::getline(in, header) || header.find(',') == std::string::npos) throw std::runtime_error(path + ": no header");
    const std::string name = header.substr(header.find(',') + 1);
    InputTable table;
    bool found = false;
    for (const Fmi3Variable& variable : description.float64Variables) {
        if (variable.name == name && variable.causality == "input") {
            table.reference = variable.valueReference;
            found = true;
        }
    }
    if (!found) throw std::runtime_error(path + ": no input named " + name);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        table.points.emplace_back(std::stod(line.substr(0, line.find(','))), std::stod(line.substr(line.find(',') + 1)));
    }
    if (table.points.empty()) throw std::runtime_error(path + ": no rows");
    return table;
}

// A template so that both drivers share one run; Setup needs only startTime and stopTime here, and
// main fills in whatever else a driver wants. Returns the process exit code.
template <typename Driver, typename Setup>
int Simulate(Driver& driver, Setup setup, const Fmi3ModelDescription& description, const Options& options,
             RecordingLogger& logger) {
    std::vector<fmi2ValueReference> outputs;
    std::ostringstream csv;
    csv << "time";
    for (const Fmi3Variable& variable : description.float64Variables) {
        if (variable.causality != "output") continue;
        outputs.push_back(variable.valueReference);
        csv << ',' << variable.name;
    }
    csv << '\n';
    if (!options.input.empty()) {
        InputTable input = ReadInput(options.input, description);
        // The table is captured by value because the local one ends with this block, while the
        // driver calls the function later, during the run.
        driver.setInput([input](double time) { return std::vector<RealValue>{{input.reference, input.at(time)}}; });
    }
    // The values are written in the order of `outputs`, which is also the order of the header's
    // columns. The callback refers to the local `csv`, so it must not be called after Simulate
    // returns.
    driver.watchOutputs(outputs, [&](double time, std::span<const double> values) {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", time);
        csv << text;
        for (double value : values) {
            // 17 significant digits let a double be read back exactly; the longest such text has
            // 24 characters, so 32 bytes are enough.
            std::snprintf(text, sizeof text, "%.17g", value);
            csv << ',' << text;
        }
        csv << '\n';
    });
    setup.startTime = description.startTime.value_or(0.0);
    // Passed on as it is, possibly unset, while the run itself falls back to a stop time of 1.
    setup.stopTime = description.stopTime;
    const double stop = description.stopTime.value_or(1.0);
    fmi2Status status = driver.initialize(setup);
    // fmi2OK and fmi2Warning are the two lowest status values, so a warning lets the run go on and
    // anything higher skips the remaining calls.
    if (status <= fmi2Warning) status = driver.run(stop, options.step);
    if (status <= fmi2Warning) status = driver.terminate();
    if (status > fmi2Warning) {
        std::cerr << options.archive << ": " << driver.failure() << '\n';
        for (const LogRecord& record : logger.records()) std::cerr << "  " << record.category << ": " << record.text << '\n';
        return 1;
    }
    // Written only after a successful terminate, so a failed run leaves an earlier output file as
    // it was.
    std::ofstream(options.output, std::ios::binary | std::ios::trunc) << csv.str();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--output" && i + 1 < argc) {
            options.output = argv[++i];
        } else if (argument == "--input" && i + 1 < argc) {
            options.input = argv[++i];
        } else if (argument == "--step" && i + 1 < argc) {
            options.step = std::stod(argv[++i]);
        } else if (options.archive.empty() && !argument.starts_with("--")) {
            options.archive = argument;
        } else {
            // An unknown option, an option without its value or a second archive clears the name,
            // which leads to the usage message and exit code 2 below.
            options.archive.clear();
            break;
        }
    }
    if (options.archive.empty() || options.output.empty()) {
        std::cerr << "usage: corvane-fmi3-run FMU.fmu --output FILE.csv [--input FILE.csv] [--step H]\n";
        return 2;
    }
    try {
        // Locals are destroyed in reverse order, so the driver goes before the callbacks, logger
        // and library it was built with, and the folder holding the extracted files goes last.
        TemporaryDirectory folder("corvane-fmi3-run-");
        ExtractArchive(options.archive, folder.path());
        const Fmi3ModelDescription description = ReadFmi3ModelDescription(folder.path() / "modelDescription.xml");
        const Fmi3Library library(folder.path() / "binaries" / "x86_64-linux" /
                                  (description.modelIdentifier + ".so"));
        RecordingLogger logger;
        const Fmi3Callbacks callbacks = MakeFmi3Callbacks(logger);
        if (description.kind == Interface::ModelExchange) {
            Fmi3ModelExchangeDriver driver(library, description.instantiationToken, callbacks);
            ModelExchangeSetup setup;
            setup.numStates = description.numStates;
            setup.numEventIndicators = description.numEventIndicators;
            // The result is kept rather than returned at once, so the event times are printed even
            // when the run ended with a bad status.
            const int result = Simulate(driver, setup, description, options, logger);
            for (double time : driver.eventTimes()) std::printf("event handled after the step ending at t = %.17g\n", time);
            return result;
        }
        Fmi3CoSimulationDriver driver(library, description.instantiationToken, callbacks);
        return Simulate(driver, CoSimulationSetup{}, description, options, logger);
    } catch (const std::exception& e) {
        std::cerr << "corvane-fmi3-run: " << e.what() << '\n';
        return 1;
    }
}
