#include "simulator/suggestion.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace corvane::sim {
namespace {

// Optimal string alignment distance, letters compared without case.
std::size_t Distance(std::string_view a, std::string_view b) {
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

std::string Suggestion(std::string_view word, const std::vector<std::string>& candidates) {
    // Long words tolerate more slips; a dash prefix is no letter of the word.
    const std::size_t letters = word.size() - std::min(word.find_first_not_of('-'), word.size());
    const std::size_t limit = std::max<std::size_t>(1, letters / 3);
    // Candidates rank by their score, then by their edit distance: a slip
    // inside a name beats a prefix that merely matches.
    std::pair<std::size_t, std::size_t> best{limit + 1, 0};
    std::vector<std::string_view> nearest;
    for (const auto& candidate : candidates) {
        if (candidate == word) continue;
        const std::size_t distance = Distance(word, candidate);
        // A word that begins the candidate (--sto for --stop) or that the
        // candidate begins (--stop-time for --stop) is as near as one slip.
        const std::string_view shorter = word.size() < candidate.size() ? word : std::string_view(candidate);
        const std::string_view longer = word.size() < candidate.size() ? std::string_view(candidate) : word;
        const bool prefix = shorter.size() - std::min(shorter.find_first_not_of('-'), shorter.size()) >= 3 &&
                            Distance(shorter, longer.substr(0, shorter.size())) == 0;
        const std::size_t score = prefix ? std::min<std::size_t>(distance, 1) : distance;
        if (score >= letters || score > limit) continue;
        const std::pair<std::size_t, std::size_t> rank{score, distance};
        if (rank < best) {
            best = rank;
            nearest.clear();
        }
        if (rank == best && std::find(nearest.begin(), nearest.end(), candidate) == nearest.end()) {
            nearest.push_back(candidate);
        }
    }
    if (nearest.empty() || nearest.size() > 2) return "";
    std::string text = " (did you mean " + std::string(nearest[0]);
    if (nearest.size() == 2) text += " or " + std::string(nearest[1]);
    return text + "?)";
}

std::vector<std::string> VariableNames(const host::ModelDescription& description) {
    std::vector<std::string> names;
    names.reserve(description.variables.size());
    for (const auto& variable : description.variables) names.push_back(variable.name);
    return names;
}

std::string UnknownVariable(const std::string& name, const host::ModelDescription& description) {
    return "unknown variable '" + name + "'" + Suggestion(name, VariableNames(description));
}

}  // namespace corvane::sim
