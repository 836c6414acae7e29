// corvane-sim run as a separate process, and archives repacked with an edited
// model description, for the tests of the tool's commands.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::test {

// One of our four archives, or a fixture FMU the tests build (Fixture_...,
// and the FMI 3.0 ones Fixture3_...): ours too, but strict where our
// libraries are lenient.
inline std::filesystem::path Archive(const std::string& identifier) {
    const bool fixture = identifier.rfind("Fixture_", 0) == 0 || identifier.rfind("Fixture3_", 0) == 0;
    return std::filesystem::path(fixture ? CORVANE_FIXTURE_FMU_DIR : CORVANE_FMU_DIR) / (identifier + ".fmu");
}

// The FMI 3.0 archive of one of our four libraries.
inline std::filesystem::path Fmi3Archive(const std::string& identifier) {
    return std::filesystem::path(CORVANE_FMU_DIR) / "fmi3" / (identifier + ".fmu");
}

inline std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Starts the tool with its output streams going to files in `folder` and
// `environment` ("NAME=value") added to this process's own; -1 when it cannot start.
inline pid_t StartTool(const std::filesystem::path& folder, std::vector<std::string> arguments,
                       std::vector<std::string> environment = {}) {
    arguments.insert(arguments.begin(), CORVANE_SIM);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) envp.push_back(*variable);
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (folder / "tool.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (folder / "tool.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = -1;
    if (posix_spawn(&child, CORVANE_SIM, &actions, nullptr, argv.data(), envp.data()) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

// Waits for a tool StartTool began and collects what it wrote.
inline ToolRun FinishTool(pid_t child, const std::filesystem::path& folder) {
    ToolRun run;
    if (child < 0) return run;
    int status = 0;
    waitpid(child, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadText(folder / "tool.out");
    run.err = ReadText(folder / "tool.err");
    return run;
}

// Runs the tool with its output streams captured in files of `folder`.
inline ToolRun RunTool(const std::filesystem::path& folder, std::vector<std::string> arguments,
                       std::vector<std::string> environment = {}) {
    return FinishTool(StartTool(folder, std::move(arguments), std::move(environment)), folder);
}

// Copies an archive, with its model description passed through `edit`, plus
// extra entries and without the entries named in `drop`.
inline void Repack(const std::filesystem::path& from, const std::filesystem::path& to,
                   const std::function<std::string(std::string)>& edit,
                   const std::map<std::string, std::string>& extra, const std::set<std::string>& drop = {}) {
    int error = 0;
    zip_t* source = zip_open(from.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(source, nullptr);
    zip_t* target = zip_open(to.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(target, nullptr);
    std::vector<std::string> contents;  // zip_close reads the buffers
    contents.reserve(16);
    auto add = [&](const std::string& name, std::string bytes) {
        contents.push_back(std::move(bytes));
        zip_source_t* buffer = zip_source_buffer(target, contents.back().data(), contents.back().size(), 0);
        ASSERT_GE(zip_file_add(target, name.c_str(), buffer, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8), 0);
    };
    for (zip_int64_t i = 0; i < zip_get_num_entries(source, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_index(source, index, 0, &stat);
        std::string bytes(stat.size, '\0');
        zip_file_t* entry = zip_fopen_index(source, index, 0);
        ASSERT_EQ(zip_fread(entry, bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size));
        zip_fclose(entry);
        const std::string name = stat.name;
        if (drop.count(name) != 0) continue;
        add(name, name == "modelDescription.xml" ? edit(std::move(bytes)) : std::move(bytes));
    }
    for (const auto& [name, bytes] : extra) add(name, bytes);
    ASSERT_EQ(zip_close(target), 0);
    zip_discard(source);
}

}  // namespace corvane::test
