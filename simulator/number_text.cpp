#include "simulator/number_text.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace corvane::sim {
namespace {

// "00" "01" ... "99", two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::uint64_t kPowersOfTen[] = {1,
                                          10,
                                          100,
                                          1000,
                                          10000,
                                          100000,
                                          1000000,
                                          10000000,
                                          100000000,
                                          1000000000,
                                          10000000000,
                                          100000000000,
                                          1000000000000,
                                          10000000000000,
                                          100000000000000,
                                          1000000000000000,
                                          10000000000000000,
                                          100000000000000000};

// Writes the `count` (at most 8) digits of n ending just before `end`, in
// 32-bit arithmetic, two at a time.
void WriteSmallDigits(char* end, std::uint32_t n, int count) {
    for (; count >= 2; count -= 2) {
        const std::uint32_t pair = (n % 100) * 2;
        n /= 100;
        end -= 2;
        end[0] = kDigitPairs[pair];
        end[1] = kDigitPairs[pair + 1];
    }
    if (count == 1) end[-1] = static_cast<char>('0' + n);
}

// Writes the `count` digits of n ending just before `end`, eight at a time.
void WriteDigits(char* end, std::uint64_t n, int count) {
    while (count > 8) {
        WriteSmallDigits(end, static_cast<std::uint32_t>(n % 100000000), 8);
        n /= 100000000;
        end -= 8;
        count -= 8;
    }
    WriteSmallDigits(end, static_cast<std::uint32_t>(n), count);
}

}  // namespace

char* WriteReal(char* out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    if ((bits & 0x7fffffffffffffffULL) == 0) {
        if (negative) *out++ = '-';
        *out++ = '0';
        return out;
    }
    if (!std::isfinite(value)) return std::to_chars(out, out + kRealTextCapacity, value).ptr;

    const auto decimal = fmt::detail::dragonbox::to_decimal(value);  // significand * 10^exponent, no trailing zero
    const std::uint64_t significand = decimal.significand;
    const int exponent = decimal.exponent;
    const int length = fmt::detail::count_digits(significand);
    const int scientificExponent = exponent + length - 1;
    const int absScientific = scientificExponent < 0 ? -scientificExponent : scientificExponent;
    const int scientificLength = length + (length > 1 ? 1 : 0) + 2 + (absScientific >= 100 ? 3 : 2);
    int fixedLength;
    if (exponent >= 0) {
        fixedLength = length + exponent;
    } else if (-exponent < length) {
        fixedLength = length + 1;
    } else {
        fixedLength = 2 - exponent;  // "0." then -exponent digits
    }

    if (fixedLength <= scientificLength) {
        if (exponent > 0 && std::fabs(value) >= 0x1p53) {
            // Fixed text of a whole number beyond 2^53: to_chars writes every
            // digit of the exact binary value, which the shortest digits
            // followed by zeros need not be.
            return std::to_chars(out, out + kRealTextCapacity, value).ptr;
        }
        if (negative) *out++ = '-';
        if (exponent >= 0) {
            WriteDigits(out + length, significand, length);
            out += length;
            std::memset(out, '0', static_cast<std::size_t>(exponent));
            return out + exponent;
        }
        const int fraction = -exponent;
        if (fraction < length) {
            const int whole = length - fraction;
            // Digits of the fraction first, then the whole part before the point.
            const std::uint64_t scale = kPowersOfTen[fraction];
            WriteDigits(out + length + 1, significand % scale, fraction);
            out[whole] = '.';
            WriteDigits(out + whole, significand / scale, whole);
            return out + length + 1;
        }
        out[0] = '0';
        out[1] = '.';
        std::memset(out + 2, '0', static_cast<std::size_t>(fraction - length));
        WriteDigits(out + 2 + fraction, significand, length);
        return out + 2 + fraction;
    }

    if (negative) *out++ = '-';
    // d.ddd: all digits one place on, then the first moved before the point.
    WriteDigits(out + length + (length > 1 ? 1 : 0), significand, length);
    if (length > 1) {
        out[0] = out[1];
        out[1] = '.';
        out += length + 1;
    } else {
        out += 1;
    }
    *out++ = 'e';
    *out++ = scientificExponent < 0 ? '-' : '+';
    if (absScientific >= 100) {
        *out++ = static_cast<char>('0' + absScientific / 100);
    }
    const auto pair = static_cast<unsigned>(absScientific % 100) * 2;
    out[0] = kDigitPairs[pair];
    out[1] = kDigitPairs[pair + 1];
    return out + 2;
}

}  // namespace corvane::sim
