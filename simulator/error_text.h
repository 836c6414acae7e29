// The one error line for failures raised by the libraries the tool is built
// on, whose own texts show their internals or leave out the file: a command
// line the parser refuses, a file system operation that fails.
#pragma once

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

namespace corvane::sim {

// Names the unknown command or option (with the nearest one the user may
// have meant), or the option whose value is refused, in the tool's words.
std::string DescribeParseError(CLI::App& app, const CLI::ParseError& error);

// The --solver names (bdf, adams, euler, in any case) turned into the
// Solver they name; anything else, a number included, refused with the names.
CLI::Validator SolverNames();

// "<path>: <operation>: <reason>" for a file system operation that failed.
std::string DescribeFileSystemError(const std::filesystem::filesystem_error& error);

}  // namespace corvane::sim
