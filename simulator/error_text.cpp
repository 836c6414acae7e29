/*
 * Rewrites errors of the command-line parser and of file system operations as one line in the
 * tool's terms, and checks solver names. DescribeParseError first looks at the arguments the
 * parser left over, since these name the offending word, and turns to the error's type only when
 * there are none. Texts that do not have the expected form are passed on largely as they are.
 */
#include "simulator/error_text.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "simulator/options.h"
#include "simulator/suggestion.h"

namespace corvane::sim {
namespace {

// The dashes are put back because the names are compared with the word as the user typed it.
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const auto* option : command.get_options()) {
        for (const auto& name : option->get_lnames()) names.push_back("--" + name);
        for (const auto& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// The arguments the deepest command given on the line left over.
std::pair<const CLI::App*, std::vector<std::string>> LeftOver(CLI::App& app) {
    const CLI::App* command = &app;
    // Without an argument, get_subcommands gives the commands found on the line, so the last one
    // wins; with none, the application itself stays.
    for (const auto* sub : app.get_subcommands()) command = sub;
    return {command, command->remaining()};
}

}  // namespace

std::string DescribeParseError(CLI::App& app, const CLI::ParseError& error) {
    std::vector<std::string> commands;
    // The empty filter asks for every defined command, not just those on the line.
    for (const auto* sub : app.get_subcommands({})) commands.push_back(sub->get_name());
    const auto [command, rest] = LeftOver(app);
    const std::string where = command == &app ? "" : " for " + command->get_name();
    // Only a word outside any command can be a mistyped command; after one, the same word is an
    // unexpected argument.
    if (command == &app && !rest.empty() && !rest.front().starts_with("-")) {
        return "unknown command '" + rest.front() + "'" + Suggestion(rest.front(), commands);
    }
    if (!rest.empty() && rest.front().starts_with("-")) {
        // Drops an attached value: "--stpo=5" is reported and compared as "--stpo". Without an
        // equals sign the whole word stays.
        const std::string word = rest.front().substr(0, rest.front().find('='));
        return "unknown option '" + word + "'" + where + Suggestion(word, OptionNames(*command));
    }
    if (!rest.empty()) return "unexpected argument '" + rest.front() + "'" + where;
    if (command == &app && dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        std::string list;
        for (const auto& name : commands) list += (list.empty() ? "" : ", ") + name;
        return "a command is required: " + list;
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        // "Could not convert: --stop = abc"
        const std::string text = error.what();
        const auto colon = text.find(": ");
        // In the sample text the part between the separators is "--stop" and the rest is "abc",
        // giving "bad value 'abc' for --stop (a number)". The first " = " splits, so a later one
        // stays in the value.
        const auto equals = text.find(" = ");
        if (colon != std::string::npos && equals != std::string::npos && equals > colon) {
            return "bad value '" + text.substr(equals + 3) + "' for " + text.substr(colon + 2, equals - colon - 2) +
                   " (a number)";
        }
    }
    return (command == &app ? "" : command->get_name() + ": ") + error.what();
}

CLI::Validator SolverNames() {
    CLI::Validator names(
        [](std::string& value) -> std::string {
            std::string lower;
            // The cast is needed because std::tolower is undefined for a negative char.
            for (const char c : value) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const std::pair<const char*, Solver> solvers[] = {
                {"bdf", Solver::Bdf}, {"adams", Solver::Adams}, {"euler", Solver::Euler}};
            for (const auto& [name, solver] : solvers) {
                if (lower == name) {
                    // The validator edits the argument in place: the name becomes the enumerator's
                    // number as text, and the empty string returned means accepted.
                    value = std::to_string(static_cast<int>(solver));
                    return "";
                }
            }
            return "'" + value + "' is no solver: choose bdf, adams or euler";
        },
        "bdf, adams or euler");
    return names;
}

std::string DescribeFileSystemError(const std::filesystem::filesystem_error& error) {
    // what() is "filesystem error: <operation>: <reason> [path1] [path2]".
    std::string_view text = error.what();
    constexpr std::string_view kPrefix = "filesystem error: ";
    // Removed only if present, since the wording of what() depends on the standard library.
    if (text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
    // Cuts the bracketed paths, and the first path then goes in front: "cannot remove: Permission
    // denied [/a/b]" becomes "/a/b: cannot remove: Permission denied".
    if (const auto bracket = text.find(" ["); bracket != std::string_view::npos) text = text.substr(0, bracket);
    const std::string path = error.path1().empty() ? "" : error.path1().string() + ": ";
    return path + std::string(text);
}

}  // namespace corvane::sim
