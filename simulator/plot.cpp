#include "simulator/plot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "simulator/options.h"

extern char** environ;

namespace corvane::sim {

std::string GnuplotQuoted(std::string_view text) {
    // Inside single quotes gnuplot takes every character literally except the
    // quote itself, written twice; a line break would end the command, so it
    // cannot reach the script at all.
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "''";
        } else if (c == '\n' || c == '\r' || c == '\0') {
            quoted += ' ';
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string PlotTerminal(const std::filesystem::path& image) {
    const std::string extension = image.extension().string();
    if (extension == ".png") return "pngcairo";
    if (extension == ".svg") return "svg dynamic";
    throw ToolError("the plot file must end in .png or .svg: " + image.string());
}

void DrawPlot(const std::filesystem::path& image, const std::filesystem::path& into, const std::filesystem::path& data,
              const std::vector<const host::ScalarVariable*>& columns, const PlotLabels& labels,
              const std::filesystem::path& workFolder) {
    // Panels in the order their unit first appears among the columns.
    std::vector<std::string> units;
    for (const auto* variable : columns) {
        if (std::find(units.begin(), units.end(), variable->unit) == units.end()) units.push_back(variable->unit);
    }
    const int height = std::max(600, 280 * static_cast<int>(units.size()));
    // One right margin for every panel, wide enough for the longest key, so the time axes line up.
    std::size_t longestName = 0;
    for (const auto* variable : columns) longestName = std::max(longestName, variable->name.size());
    const auto scriptPath = workFolder / "plot.gp";
    {
        std::ofstream script(scriptPath);
        // noenhanced: variable names such as der(x) or a_b are shown as written.
        script << "set terminal " << PlotTerminal(image) << " size 1000," << height << " noenhanced\n"
               << "set output " << GnuplotQuoted(into.string()) << "\n"
               << "set datafile separator ','\n"
               << "set grid\n"
               << "set key outside right\n"
               // A line on the extreme of its panel stays clear of the frame; a
               // constant one gets a range around it from gnuplot itself.
               << "set offsets 0, 0, graph 0.05, graph 0.05\n"
               << "set lmargin 12\n"
               << "set rmargin " << longestName + 10 << "\n"
               << "set multiplot layout " << units.size() << ",1 title " << GnuplotQuoted(labels.title) << "\n";
        const std::string timeLabel = labels.timeUnit.empty() ? "time" : "time [" + labels.timeUnit + "]";
        for (std::size_t panel = 0; panel < units.size(); ++panel) {
            script << "set ylabel " << GnuplotQuoted(units[panel].empty() ? "(no unit)" : units[panel]) << "\n"
                   << "set xlabel " << (panel + 1 == units.size() ? GnuplotQuoted(timeLabel) : "''") << "\n"
                   << "plot ";
            bool first = true;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                if (columns[i]->unit != units[panel]) continue;
                script << (first ? "" : ", \\\n     ") << GnuplotQuoted(data.string()) << " skip 1 using 1:" << i + 2
                       << " with lines title " << GnuplotQuoted(columns[i]->name);
                first = false;
            }
            script << "\n";
        }
        script << "unset multiplot\n";
        if (!script) throw ToolError("cannot write the plot script " + scriptPath.string());
    }
    std::string program = "gnuplot";
    std::string argument = scriptPath.string();
    char* argv[] = {program.data(), argument.data(), nullptr};
    // gnuplot's own complaints go to a file, so the tool still answers with one line.
    const auto logPath = workFolder / "gnuplot.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "gnuplot", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw ToolError(std::string("cannot run gnuplot: ") + std::strerror(spawned));
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) throw ToolError(std::string("waiting for gnuplot: ") + std::strerror(errno));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream log(logPath);
        std::string line;
        std::string last;
        while (std::getline(log, line)) {
            if (line.find_first_not_of(" \t^") != std::string::npos) last = line;
        }
        throw ToolError("gnuplot could not draw " + image.string() + (last.empty() ? "" : ": " + last));
    }
    std::error_code ec;
    // A device or FIFO written in place has no size to look at.
    if (std::filesystem::is_regular_file(into, ec) && std::filesystem::file_size(into, ec) == 0) {
        throw ToolError("gnuplot left " + image.string() + " empty");
    }
}

}  // namespace corvane::sim
