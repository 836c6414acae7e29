// The nearest of the names a word could have meant, for the messages that
// refuse an unknown command, option or variable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/model_description.h"

namespace corvane::sim {

// " (did you mean X?)", or " (did you mean X or Y?)" for two equally near,
// naming the candidates closest to `word` by edit distance (a letter added,
// dropped, changed, or two neighbours swapped) when they are near enough to
// be a slip: at most a third of the word's letters, and never all of them.
// Empty when none is.
std::string Suggestion(std::string_view word, const std::vector<std::string>& candidates);

// The model's variable names, in its order.
std::vector<std::string> VariableNames(const host::ModelDescription& description);
// "unknown variable 'x'" with the nearest of the model's variable names.
std::string UnknownVariable(const std::string& name, const host::ModelDescription& description);

}  // namespace corvane::sim
