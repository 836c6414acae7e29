// corvane-sim: runs an FMI 2.0 .fmu from the command line, and decodes the
// binary result files our libraries write.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "simulator/csv.h"
#include "simulator/error_text.h"
#include "simulator/info.h"
#include "simulator/options.h"
#include "simulator/suggestion.h"
#include "simulator/sweep.h"
#include "simulator/validate.h"

using corvane::sim::ReportError;

// Options are declared first, each bound by reference to a field of an options struct; parsing
// then fills those structs, and a second stage runs the one chosen command. Parsing and running
// have separate try blocks because a parse failure needs the App to describe it, while a failed
// run is described by its exception alone. The value returned by ReportError becomes the exit
// status.
int main(int argc, char** argv) {
    CLI::App app{"Simulates, describes and validates FMI 2.0 models (.fmu) and decodes their binary result files.", "corvane-sim"};
    // Exactly one command must be given. The chain of parsed() tests below relies on this: its
    // last two branches take `help` for granted without testing for it.
    app.require_subcommand(1);
    // The adjacent literals are joined at compile time, so CORVANE_VERSION must expand to a string
    // literal.
    app.set_version_flag("--version", "corvane-sim " CORVANE_VERSION);

    // CLI11 keeps references to these fields, so the struct must outlive the parse. An option that
    // is not given leaves its field at the value the struct started with.
    corvane::sim::SimulationOptions simulation;
    auto* simulate = app.add_subcommand("simulate", "Simulate an FMU and write its results");
    simulate->add_option("fmu", simulation.fmu, "The .fmu archive")->required();
    simulate->add_option("--interface", simulation.interface,
                         "me or cs when the archive has both (default: the one it has, me when both)")
        ->check(CLI::IsMember({"me", "cs"}));
    simulate->add_option("--start", simulation.startTime, "Start time (default: the model's default experiment, else 0)");
    simulate->add_option("--stop", simulation.stopTime, "Stop time (default: the model's default experiment, else start + 1)");
    simulate->add_option("--output-interval", simulation.outputInterval,
                         "Time between output rows; the communication step in Co-Simulation");
    // With CVODE the session's relative tolerance also scales the absolute one, state by state:
    // 1e-6 with a nominal value of 100 allows 1e-4. Euler does not use it.
    simulate->add_option("--tolerance", simulation.tolerance, "Relative tolerance of the solver (default 1e-6)");
    simulate->add_option("--solver", simulation.solver, "Model Exchange solver: bdf, adams (CVODE) or euler")
        ->transform(corvane::sim::SolverNames());
    // Euler cuts its steps at output points, so a step of 0.4 with an output interval of 1
    // advances to 0.4, 0.8 and 1.0, the last step being only 0.2 long.
    simulate->add_option("--step", simulation.step,
                         "euler: the fixed step (default: the output interval); bdf and adams: the largest step "
                         "the solver may take (default: unlimited)");
    // Each --set takes a single value. Without that limit a list option goes on taking the words
    // after it, and `--set a=1 model.fmu --quiet` could lose the archive to the settings.
    simulate->add_option("--set", simulation.settings, "name=value for a parameter, start value or constant input (repeatable)")
        ->allow_extra_args(false);
    simulate->add_option("--input", simulation.inputFile,
                         "CSV of inputs of any type: time first, a header naming the inputs; continuous Reals are "
                         "interpolated linearly, discrete inputs hold the last row's value; a repeated time is a jump");
    simulate->add_option("--result-file", simulation.resultFile, "Have the library write its binary result file here");
    simulate->add_option("--output", simulation.output,
                         "CSV file of the results, replaced only when the run succeeds; - for standard output "
                         "(default: print the final values)");
    simulate->add_option("--variables", simulation.variables, "Variables to write (default: the outputs)")->delimiter(',');
    simulate->add_option("--plot", simulation.plot, "Draw a plot into this .png or .svg file");
    simulate->add_option("--plot-variables", simulation.plotVariables, "Variables to plot (default: those written)")
        ->delimiter(',');
    simulate->add_option("--save-state", simulation.saveState, "Write the serialized FMU state at the end to this file");
    simulate->add_option("--load-state", simulation.loadState, "Restore this serialized FMU state after initialization");
    simulate->add_flag("--live", simulation.live, "Print each live data packet as it arrives");
    simulate->add_flag("--events", simulation.events, "Print the time of each state or time event");
    simulate->add_flag("--log-calls", simulation.logCalls, "Log every FMI call with its arguments and status to stderr");
    simulate->add_flag("--debug-logging", simulation.debugLogging, "Switch on the library's own logging and print it");
    simulate->add_flag("--strict", simulation.strict, "Refuse an FMU that fails validation (default: warn and run)");
    simulate->add_flag("--quiet", simulation.quiet, "No progress bar (drawn only when standard error is a terminal)");
    // Zero is rejected along with negative numbers, so it cannot be used to mean "no limit"; the
    // same holds for --max-rows.
    simulate->add_option("--timeout", simulation.timeout, "Seconds the run may take before it is stopped and failed")
        ->check(CLI::PositiveNumber);
    simulate->add_option("--max-rows", simulation.maxRows,
                         "Refuse a run planned to write more output rows than this (default 10000000)")
        ->check(CLI::PositiveNumber);

    corvane::sim::DecodeOptions decode;
    auto* decodeCommand = app.add_subcommand("decode", "Decode a binary result file into CSV");
    // Positionals are filled in the order they are declared, so the archive comes before the
    // result file on the command line.
    decodeCommand->add_option("fmu", decode.fmu, "The .fmu archive whose library wrote the file")->required();
    decodeCommand->add_option("result", decode.resultFile, "The binary result file")->required();
    decodeCommand->add_option("--output", decode.output, "CSV file (default: standard output)");

    corvane::sim::InfoOptions info;
    auto* infoCommand = app.add_subcommand("info", "Show what an FMU is: identity, kinds, platforms, variables");
    infoCommand->add_option("fmu", info.fmu, "The .fmu archive")->required();
    infoCommand->add_flag("--json", info.json, "Write one JSON object for scripts");

    corvane::sim::ValidateOptions validation;
    auto* validateCommand = app.add_subcommand(
        "validate",
        "Check an FMU against the FMI 2.0 or FMI 3.0 rules a host relies on; exit 0 only when there is no problem");
    validateCommand->add_option("fmu", validation.fmu, "The .fmu archive")->required();
    // The option is kept in a variable so that --no-schema can name it; giving both is a parse
    // error.
    auto* schema = validateCommand->add_option(
        "--schema", validation.schemaDirectory,
        "Folder with the schema of the archive's FMI version (fmi2ModelDescription.xsd or fmi3ModelDescription.xsd) to check "
        "the structure with (default: the one beside the sources, if present)");
    validateCommand->add_flag("--no-schema", validation.noSchema, "Check the structure in code only")->excludes(schema);
    validateCommand->add_flag("--load", validation.load,
                              "Check the exports by loading each library, which runs its code (default: read them "
                              "from the file)");

    // Stays empty when `help` is given alone, which selects the help of the whole tool.
    std::string helpTopic;
    auto* helpCommand = app.add_subcommand("help", "Show the help of the tool or of one command");
    helpCommand->add_option("command", helpTopic, "The command to explain");

    // A sweep reads each run's options with simulate's own parser.
    corvane::sim::SweepCommands sweep(app, *simulate, simulation);

    try {
        // The options declared above check no path, so a missing archive passes the parse and only
        // shows once the command runs.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        // Requests for help or the version arrive as exceptions derived from ParseError. Their
        // handlers must come before the general one, or --help would be reported as an error;
        // exit() prints the text and returns 0.
        return app.exit(help);
    } catch (const CLI::CallForAllHelp& help) {
        return app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        return app.exit(version);
    } catch (const CLI::ParseError& error) {
        return ReportError(corvane::sim::DescribeParseError(app, error));
    }

    try {
        if (simulate->parsed()) {
            const auto summary = corvane::sim::Simulate(simulation);
            // Tests whether --output was given at all, so `--output -` counts too and the final
            // values do not mix with the CSV on standard output.
            if (!simulation.output) {
                // The end time comes from the summary because a Model Exchange run can finish
                // before the stop time when the model asks to terminate.
                std::printf("final values at t = %s\n", corvane::sim::FormatReal(summary.endTime).c_str());
                for (const auto& [name, value] : summary.finalValues) std::printf("  %s = %s\n", name.c_str(), value.c_str());
            }
        } else if (sweep.parsed()) {
            sweep.Run();
        } else if (decodeCommand->parsed()) {
            corvane::sim::Decode(decode);
        } else if (infoCommand->parsed()) {
            corvane::sim::Info(info);
        } else if (validateCommand->parsed()) {
            // The only command whose result is the exit status; the others signal failure by
            // throwing.
            return corvane::sim::Validate(validation);
        } else if (helpTopic.empty()) {
            // App::help() would show the parsed subcommand's help, that of `help` itself.
            std::fputs(app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal).c_str(), stdout);
        } else {
            std::vector<std::string> names;
            const CLI::App* command = nullptr;
            // The empty filter selects every registered command, whereas the overload without an
            // argument returns only those parsed, here `help` itself.
            for (const auto* sub : app.get_subcommands({})) {
                // Left out of both the search and the list, so `help help` is answered as an
                // unknown command.
                if (sub == helpCommand) continue;
                names.push_back(sub->get_name());
                if (sub->get_name() == helpTopic) command = sub;
            }
            if (command == nullptr) {
                std::string list;
                // The separator goes before each name but the first: "simulate", then "simulate,
                // decode".
                for (const auto& name : names) list += (list.empty() ? "" : ", ") + name;
                return ReportError("help: unknown command '" + helpTopic + "'" +
                                   corvane::sim::Suggestion(helpTopic, names) + "; the commands are " + list);
            }
            // The tool's name is passed as a prefix so that the usage line reads `corvane-sim
            // simulate` rather than `simulate`.
            std::fputs(command->help(app.get_name()).c_str(), stdout);
        }
    } catch (const std::filesystem::filesystem_error& error) {
        // filesystem_error derives from std::exception, so this handler has to stay ahead of the
        // general one to be reached.
        return ReportError(corvane::sim::DescribeFileSystemError(error));
    } catch (const std::exception& error) {
        return ReportError(error.what());
    }
    return 0;
}
