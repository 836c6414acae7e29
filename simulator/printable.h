// Text that came from a file (a model's message in a result file, a line of
// a state file or table) is shown escaped: its control characters could
// otherwise move the cursor, recolour or clear the user's terminal, or forge
// a line of the tool's own output.
#pragma once

#include <string>
#include <string_view>

namespace corvane::sim {

// `text` with every control character written out: "\n", "\r" and "\t",
// any other (C0, DEL, and C1 in UTF-8) as "\xNN" per byte. Everything else,
// other UTF-8 and backslashes included, is kept: the result is for people to
// read, not to be decoded again.
std::string Printable(std::string_view text);

}  // namespace corvane::sim
