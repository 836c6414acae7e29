// The text of a Real in a result file must be, byte for byte, what
// std::to_chars(first, last, double) writes: a table of the values where the
// layout changes (zero, sign, fixed/scientific switch, exponent width,
// denormals, whole numbers beyond 2^53, inf and nan), then fixed-seed sweeps of
// random bit patterns, of decimals with every digit count and exponent, of
// the tidy values simulations produce (steps of 0.001, binary fractions), of
// values with at most nine decimal places (written without Dragonbox) and
// their neighbours, and every value of each four-digit lane of the eight-digit
// writer.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "simulator/number_text.h"

namespace corvane::sim {
namespace {

std::string Reference(double value) {
    char text[64];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

std::string Ours(double value) {
    char text[kRealTextCapacity];
    return std::string(text, WriteReal(text, value));
}

struct Case {
    const char* name;
    double value;
};

class NumberText : public testing::TestWithParam<Case> {};

TEST_P(NumberText, ReadsAsToChars) {
    const double value = GetParam().value;
    for (const double signed_value : {value, -value}) {
        EXPECT_EQ(Ours(signed_value), Reference(signed_value)) << "bits " << std::bit_cast<std::uint64_t>(signed_value);
    }
}

using Limits = std::numeric_limits<double>;
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, NumberText,
    testing::Values(Case{"Zero", 0.0}, Case{"One", 1.0}, Case{"SmallestDenormal", Limits::denorm_min()},
                    Case{"LargestDenormal", Limits::min() - Limits::denorm_min()}, Case{"DblMin", Limits::min()},
                    Case{"DblMax", Limits::max()}, Case{"Infinity", Limits::infinity()},
                    Case{"QuietNaN", Limits::quiet_NaN()}, Case{"Tenth", 0.1}, Case{"OneThird", 1.0 / 3.0},
                    Case{"SeventeenDigits", 0.30000000000000004}, Case{"Pi", 3.141592653589793},
                    Case{"TwoTo53", 0x1p53}, Case{"TwoTo53PlusTwo", 0x1p53 + 2}, Case{"TwoTo63", 0x1p63},
                    Case{"TwoTo64", 0x1p64}, Case{"Fixed22DigitsAtTie", 1.2345678901234567e21},
                    Case{"WholeWithZeros", 123456789012345680000.0}, Case{"E4TieToFixed", 1e4},
                    Case{"E5Scientific", 1e5}, Case{"E15", 1e15}, Case{"E16", 1e16}, Case{"E17", 1e17},
                    Case{"E21", 1e21}, Case{"E22", 1e22}, Case{"E23", 1e23}, Case{"E99", 1e99},
                    Case{"E100", 1e100}, Case{"Em4", 1e-4}, Case{"Em5", 1e-5}, Case{"Em6", 1e-6},
                    Case{"Em7", 1e-7}, Case{"Em99", 1e-99}, Case{"Em100", 1e-100},
                    Case{"FractionAtSwitch", 0.00012345}, Case{"Integer", 42.0}, Case{"BigInteger", 9007199254740991.0},
                    Case{"Millisecond", 0.001}, Case{"StepSum", 0.1 + 0.2}),
    [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

TEST(NumberTextSweep, NegativeNaNAndZero) {
    EXPECT_EQ(Ours(-0.0), "-0");
    EXPECT_EQ(Ours(-Limits::quiet_NaN()), Reference(-Limits::quiet_NaN()));
    EXPECT_EQ(Ours(std::bit_cast<double>(0x7ff0000000000001ULL)), Reference(std::bit_cast<double>(0x7ff0000000000001ULL)));
}

// Stops at the first mismatch so one fault does not print a million lines.
template <typename Next>
void Sweep(int count, Next next) {
    for (int i = 0; i < count; ++i) {
        const double value = next();
        const std::string ours = Ours(value);
        const std::string reference = Reference(value);
        if (ours != reference) {
            ADD_FAILURE() << "bits " << std::bit_cast<std::uint64_t>(value) << ": " << ours << " instead of "
                          << reference;
            return;
        }
    }
}

TEST(NumberTextSweep, RandomBitPatterns) {
    std::mt19937_64 random(20261215);
    Sweep(2'000'000, [&] { return std::bit_cast<double>(random()); });
}

TEST(NumberTextSweep, DecimalsOfEveryLengthAndExponent) {
    // significand with 1..17 digits times 10^exponent, exponent -30..30 and
    // the far ends: every layout of fixed and scientific and their switch.
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> digits(1, 17), exponent(-30, 30), far(-325, 308), pick(0, 9);
    Sweep(1'000'000, [&] {
        const int length = digits(random);
        std::uint64_t top = 1;
        for (int i = 0; i < length; ++i) top *= 10;
        const std::uint64_t significand = random() % top;
        const int e = pick(random) == 0 ? far(random) : exponent(random);
        const std::string text = std::to_string(significand) + "e" + std::to_string(e);
        return std::strtod(text.c_str(), nullptr);
    });
}

TEST(NumberTextSweep, TidyValues) {
    // Output times and held values: k steps of 0.001, 0.1, 1e-6 (as sums and
    // as products), binary fractions, whole numbers up to and beyond 2^53.
    std::mt19937_64 random(42);
    std::uniform_int_distribution<std::int64_t> k(-2'000'000, 2'000'000);
    int kind = 0;
    Sweep(1'000'000, [&] {
        const double n = static_cast<double>(k(random));
        switch (kind++ % 6) {
            case 0: return n * 0.001;
            case 1: return n * 0.1;
            case 2: return n * 1e-6;
            case 3: return n / 1024.0;
            case 4: return n * 1e10;
            default: return n * 0x1p40;
        }
    });
    double time = 0.0;
    Sweep(1'000'000, [&] { return time += 0.001; });
}

TEST(NumberTextSweep, NinePlaceValuesAndTheirNeighbours) {
    // Values below 2^20 with 0..9 decimal places are written from their nine
    // places; the doubles next to them (the products of a grid) and the
    // values from 2^20 on are not, on either side of that line.
    std::mt19937_64 random(2026);
    std::uniform_int_distribution<int> places(0, 9), pick(0, 3);
    std::uniform_int_distribution<std::int64_t> whole(0, (1 << 20) + 1000);
    std::uniform_int_distribution<std::int64_t> fraction(0, 999'999'999);
    int neighbour = 0;
    double last = 1.0;
    Sweep(900'000, [&] {
        switch (neighbour++ % 3) {
            case 1: return std::nextafter(last, 0.0);
            case 2: return std::nextafter(last, 2e6);
            default: break;
        }
        const int p = places(random);
        std::int64_t f = fraction(random);
        for (int i = p; i < 9; ++i) f /= 10;
        // Small whole parts (most output times) more often than large ones.
        const std::int64_t w = pick(random) == 0 ? whole(random) : whole(random) % 100;
        const std::string text = std::to_string(w) + "." + std::to_string(f) + "e0";
        last = std::strtod(text.c_str(), nullptr) * (pick(random) == 0 ? -1.0 : 1.0);
        return last;
    });
    for (const double edge : {0x1p20, std::nextafter(0x1p20, 0.0), 1048575.999999999, 0.000000001, 1e-10, 999999.5}) {
        EXPECT_EQ(Ours(edge), Reference(edge));
    }
}

TEST(NumberTextSweep, ValuesFromOneTo2To20) {
    // Where model states mostly lie: any double in the range, and values
    // halfway between two shortest decimals (1 + k 2^-17 has 17 decimal
    // places; the tie goes to the even digit).
    std::mt19937_64 random(1120);
    std::uniform_int_distribution<std::uint64_t> range(std::bit_cast<std::uint64_t>(1.0),
                                                        std::bit_cast<std::uint64_t>(0x1p20) + 10);
    Sweep(1'000'000, [&] { return std::bit_cast<double>(range(random)); });
    Sweep(200'000, [k = 0]() mutable { return 1.0 + static_cast<double>(++k) * 0x1p-17; });
    Sweep(200'000, [k = 0]() mutable { return 1000.0 + static_cast<double>(++k) * 0x1p-27; });
    for (const double edge : {std::nextafter(1.0, 2.0), std::nextafter(2.0, 3.0), std::nextafter(2.0, 1.0),
                              std::nextafter(0x1p20, 0.0), std::nextafter(10.0, 11.0), std::nextafter(10.0, 9.0),
                              9.999999999999998, 999999.9999999999}) {
        EXPECT_EQ(Ours(edge), Reference(edge));
    }
}

TEST(NumberTextSweep, EveryFourDigitLane) {
    // Eight digits are two lanes of four written in parallel: x in both lanes
    // of a whole number, and of the first eight places of a fraction.
    Sweep(10'000, [x = 0]() mutable { return static_cast<double>(x++) * 10001.0; });
    Sweep(10'000, [x = 0]() mutable {
        const std::string text = "7." + std::to_string(100000000 + x++ * 10001).substr(1) + "3";
        return std::strtod(text.c_str(), nullptr);
    });
}

}  // namespace
}  // namespace corvane::sim
