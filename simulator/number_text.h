// The text of a Real in a result file: the shortest decimal that reads back
// as the same double, laid out exactly as std::to_chars(first, last, double)
// writes it (fixed or scientific, whichever is shorter, fixed on a tie; an
// exponent of at least two digits with its sign; "inf", "-inf", "nan", "-0").
//
// std::to_chars is the reference and stays the answer for every value this
// file does not lay out itself; the shortest digits come from Dragonbox,
// which is several times cheaper, or for a value with at most nine decimal
// places (the output grid's times, many held values) straight from one
// multiplication; a row of a result file is mostly numbers.
#pragma once

#include <optional>
#include <string_view>

namespace corvane::sim {

// Room WriteReal may use: its longest text is 24 characters, but it copies
// digits in fixed-size blocks and may scribble up to 34 bytes.
inline constexpr int kRealTextCapacity = 48;
// The longest text WriteReal writes.
inline constexpr int kRealTextLength = 24;

// Writes the text of `value` at `out` (kRealTextCapacity characters of room)
// and returns the end of it. No terminating zero.
char* WriteReal(char* out, double value);

// The one reader of the numbers a user gives the tool: --set values, input
// and sweep table cells, state file headers. Every text WriteReal writes
// reads back as the same double, subnormals included. Spaces and tabs around
// the number are ignored; a sign, decimal or scientific notation, and "inf",
// "-inf", "nan" (in any case) are read; anything else, a number beyond the
// double range or a non-zero one that would read as zero is refused (empty).
std::optional<double> ReadReal(std::string_view text);
// The text without the spaces and tabs around it, which no input's value keeps.
std::string_view WithoutSurroundingSpaces(std::string_view text);

}  // namespace corvane::sim
