// The values a user gives the tool as text (settings, input and sweep table
// cells, state file headers): one number reader that takes back every number
// the tool writes, the same rules for spaces, NaN and infinity for every
// type, the variable's range and Enumeration items, and the faults of a
// table's text named by file, line and column.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include "host/temporary_directory.h"
#include "simulator/csv.h"
#include "simulator/number_text.h"
#include "simulator/options.h"
#include "simulator/variable_value.h"
#include "tests/support.h"

namespace corvane::sim {
namespace {

using Limits = std::numeric_limits<double>;
using testing::HasSubstr;

// What WriteReal returns marks where the text ends in the buffer, so the string takes just the
// characters written and needs no terminating zero.
std::string Written(double value) {
    char text[kRealTextCapacity];
    return std::string(text, WriteReal(text, value));
}

// Compares the bits, not the values: -0.0 == 0.0 holds, so a plain comparison would miss a lost
// sign. A failed ASSERT leaves only this helper, so a caller that loops must look at HasFailure()
// itself.
void ExpectReadsBack(double value) {
    const auto read = ReadReal(Written(value));
    ASSERT_TRUE(read.has_value()) << Written(value);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(value)) << Written(value);
}

TEST(NumberReading, EveryWrittenNumberReadsBackBitForBit) {
    for (const double value : {0.0, -0.0, Limits::denorm_min(), -Limits::denorm_min(), 1.1e-322,
                               2.225073858506956e-309, Limits::min() - Limits::denorm_min(), Limits::min(),
                               Limits::max(), -Limits::max(), 0.1, 1e21, 1e-7, Limits::infinity(), -Limits::infinity()}) {
        ExpectReadsBack(value);
    }
    // A NaN is equal to nothing, so it is tested by kind. If the reader refused the text, value_or
    // gives 0.0, which is no NaN, and the check fails.
    EXPECT_TRUE(std::isnan(ReadReal(Written(Limits::quiet_NaN())).value_or(0.0)));
    // Every finite bit pattern, the subnormals' share among them.
    std::mt19937_64 random(14);
    // The generator has a fixed seed, so a failing value turns up again in the next run.
    for (int i = 0; i < 200'000; ++i) {
        // Even rounds use all 64 random bits. Odd rounds shift out 12, which clears the sign and
        // the 11 exponent bits and leaves a positive subnormal or zero; unshifted patterns would
        // hit those in only about one of 2048 draws.
        const double value = std::bit_cast<double>(random() >> (i % 2 == 0 ? 0 : 12));
        // Patterns with all exponent bits set are infinities or NaNs, which the checks above
        // cover.
        if (std::isfinite(value)) ExpectReadsBack(value);
        // Stops at the first bad value instead of reporting up to 200,000 of them.
        if (HasFailure()) return;
    }
}

struct Text {
    const char* name;
    const char* text;
    // An empty optional means that the reader has to refuse the text.
    std::optional<double> value;
};

class NumberText : public testing::TestWithParam<Text> {};

TEST_P(NumberText, ReadsOrRefuses) {
    const auto read = ReadReal(GetParam().text);
    // Both sides must agree on accepting before either optional is dereferenced below.
    ASSERT_EQ(read.has_value(), GetParam().value.has_value()) << "'" << GetParam().text << "'";
    if (read) {
        // An exact comparison, with no tolerance: 1e-320 must come back as the same subnormal.
        EXPECT_EQ(*read, *GetParam().value);
    }
}

// Spaces and tabs around a number are dropped, but a newline is refused. A number too small for
// any double is refused like one too large, instead of turning into 0, while the subnormal 1e-320
// is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberText,
    testing::Values(Text{"Plain", "1", 1.0}, Text{"SpacesAround", " \t1.5 ", 1.5}, Text{"SpaceBefore", " 1", 1.0},
                    Text{"SpaceAfter", "1 ", 1.0}, Text{"PlusSign", "+2", 2.0}, Text{"Scientific", "-1E3", -1000.0},
                    Text{"LeadingPoint", ".5", 0.5}, Text{"Subnormal", "1e-320", 1e-320},
                    Text{"Infinity", "-inf", -Limits::infinity()}, Text{"Empty", "", std::nullopt},
                    Text{"OnlySpaces", "  ", std::nullopt}, Text{"SpaceInside", "1 5", std::nullopt},
                    Text{"Comma", "1,5", std::nullopt}, Text{"TwoSigns", "+-1", std::nullopt},
                    Text{"PlusAlone", "+", std::nullopt}, Text{"Hexadecimal", "0x10", std::nullopt},
                    Text{"Overflow", "1e400", std::nullopt}, Text{"UnderflowToZero", "1e-400", std::nullopt},
                    Text{"NewlineAfter", "1\n", std::nullopt}, Text{"TrailingExponent", "1e", std::nullopt}),
    test::RowName());

TEST(WholeNumberAndBooleanText, SameSpacesRuleAsANumber) {
    EXPECT_EQ(ParseInteger(" 7\t"), 7);
    EXPECT_EQ(ParseInteger("+7"), 7);
    // The range is that of 32 bits: the lowest value is accepted, and 2147483648, one above the
    // highest, is refused and not wrapped.
    EXPECT_EQ(ParseInteger("-2147483648"), -2147483648LL);
    EXPECT_EQ(ParseInteger("2147483648"), std::nullopt);
    EXPECT_EQ(ParseInteger("1.0"), std::nullopt);
    EXPECT_EQ(ParseInteger("+-1"), std::nullopt);
    EXPECT_EQ(ParseBoolean(" true "), true);
    EXPECT_EQ(ParseBoolean("0\t"), false);
    EXPECT_EQ(ParseBoolean("yes"), std::nullopt);
}

// Sets only the name and the type; tests that need bounds or items add them to the returned copy.
host::ScalarVariable Variable(host::VariableType type) {
    host::ScalarVariable variable;
    variable.name = "x";
    variable.type = type;
    return variable;
}

TEST(VariableValueText, NonFiniteRefusedForEveryReal) {
    const auto real = Variable(host::VariableType::Real);
    for (const char* text : {"nan", "inf", "-inf", " NaN "}) {
        // The message quotes the text as it was given, with the spaces of " NaN " kept, and names
        // the kind of value by the third argument.
        EXPECT_EQ(ReadVariableValue(real, text, "input").problem,
                  std::string("bad value '") + text + "' for Real input 'x' (a finite number)");
    }
    // A subnormal is finite and therefore accepted, here with a trailing space.
    EXPECT_EQ(ReadVariableValue(real, "1.1e-322 ", "variable").number, 1.1e-322);
}

TEST(VariableValueText, RangeAndEnumerationItemsChecked) {
    auto bounded = Variable(host::VariableType::Real);
    bounded.min = 0.0;
    bounded.max = 2.0;
    // The bounds belong to the range, so 2 itself is accepted.
    EXPECT_EQ(ReadVariableValue(bounded, "2", "variable").problem, "");
    // This text is the next double above 2, so the upper bound is compared without any tolerance.
    EXPECT_EQ(ReadVariableValue(bounded, "2.0000000000000004", "variable").problem,
              "bad value '2.0000000000000004' for Real variable 'x' (from 0 to 2)");
    auto atLeast = Variable(host::VariableType::Integer);
    atLeast.min = 1.0;
    // With only a minimum set, the message names that one bound instead of a range.
    EXPECT_EQ(ReadVariableValue(atLeast, "0", "variable").problem, "bad value '0' for Integer variable 'x' (at least 1)");

    auto gear = Variable(host::VariableType::Integer);
    // The type stays Integer; this flag makes the message say Enumeration and limits the values to
    // the items.
    gear.enumeration = true;
    gear.items = {{"reverse", -1}, {"first", 1}};
    EXPECT_EQ(ReadVariableValue(gear, "-1", "variable").number, -1.0);
    // 0 lies between the items -1 and 1 but is none of them, so a check of the range alone would
    // let it pass.
    EXPECT_EQ(ReadVariableValue(gear, "0", "variable").problem,
              "bad value '0' for Enumeration variable 'x' (one of -1 reverse, 1 first)");
    // Items are chosen by number; the name of an item is refused as text.
    EXPECT_EQ(ReadVariableValue(gear, "first", "input").problem,
              "bad value 'first' for Enumeration input 'x' (a whole number)");

    const auto text = Variable(host::VariableType::String);
    EXPECT_EQ(ReadVariableValue(text, " kept as it is ", "variable").problem, "");
}

// --- Tables: the faults of their text, located.

class TableText : public testing::Test {
protected:
    // Returns the message of the ToolError, or an empty string when the table is accepted. Each
    // call overwrites the same file.
    std::string Refusal(const std::string& contents) {
        const auto path = folder_.path() / "t.csv";
        // Binary mode keeps \r\n and \n as the test wrote them on any platform. The temporary
        // stream is closed at the end of this statement, before the table is read.
        std::ofstream(path, std::ios::binary) << contents;
        try {
            ReadCsvTable(path, "input file");
        } catch (const ToolError& error) {
            return error.what();
        }
        return "";
    }
    host::TemporaryDirectory folder_;
};

TEST_F(TableText, RepeatedColumnRefusedWithLineAndColumn) {
    EXPECT_THAT(Refusal("\ntime,u,v,u\n0,1,2,3\n"), HasSubstr("t.csv, line 2, column 4: the column 'u' appears twice"));
    EXPECT_THAT(Refusal("time,,u\n"), HasSubstr("line 1, column 2: a column without a name"));
}

TEST_F(TableText, UnclosedQuoteRefusedWithLineAndColumn) {
    EXPECT_THAT(Refusal("time,u\n0,\"1\n"), HasSubstr("t.csv, line 2, column 2: the quote is not closed"));
    EXPECT_THAT(Refusal("time,\"u\r\n"), HasSubstr("line 1, column 2: the quote is not closed"));
    // Inside quotes a comma is part of the cell and a doubled quote stands for one, so the second
    // header cell is u,"v". Blank lines at the end are no fault.
    EXPECT_EQ(Refusal("time,\"u,\"\"v\"\"\"\n0,\"1\"\r\n\n  \n"), "");
}

TEST_F(TableText, RowsKeepTheirLineNumbers) {
    const auto path = folder_.path() / "t.csv";
    std::ofstream(path, std::ios::binary) << "time,u\r\n\r\n0, 1 \n \t\n2,3";
    const auto table = ReadCsvTable(path, "table");
    EXPECT_EQ(table.headerLine, 1u);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].line, 3u);
    // The cell " 1 " loses the spaces around it.
    EXPECT_EQ(table.rows[0].cells, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(table.rows[1].line, 5u);
}

}  // namespace
}  // namespace corvane::sim
