#include "simulator/number_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// The full table of powers of ten (10 KB) instead of the compressed one
// spares Dragonbox a third of its work per number.
#define FMT_USE_FULL_CACHE_DRAGONBOX 1
#include <fmt/format.h>

namespace corvane::sim {

// Eight digits are formed in one 64-bit word whose lowest byte is the first
// digit, i.e. the word is stored in little-endian order.
static_assert(std::endian::native == std::endian::little, "the digit words are laid out little-endian");

namespace {

// "00" "01" ... "99", for the exponent.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The eight decimal digits of n < 10^8 (leading zeros included) as the bytes
// of one word, the first digit in the lowest byte. The halves of n, then the
// quarters, then the single digits are split in parallel lanes of the word,
// each division by 100 or 10 a multiplication and a shift that is exact for
// the lane's range (the number text test writes every value of each lane;
// every n was checked once against printf).
std::uint64_t EightDigits(std::uint32_t n) {
    const std::uint64_t halves = (n / 10000) | (static_cast<std::uint64_t>(n % 10000) << 32);
    const std::uint64_t hundreds = ((halves * 10486) >> 20) & ((0x7FULL << 32) | 0x7FULL);
    const std::uint64_t quarters = ((halves - 100 * hundreds) << 16) + hundreds;
    std::uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000FULL;
    tens += (quarters - 10 * tens) << 8;
    return tens + 0x3030303030303030ULL;
}

// "000\0" "001\0" ... "999\0": three digits in one load.
constexpr auto kDigitTriples = [] {
    std::array<char, 4000> triples{};
    for (int n = 0; n < 1000; ++n) {
        triples[4 * n] = static_cast<char>('0' + n / 100);
        triples[4 * n + 1] = static_cast<char>('0' + n / 10 % 10);
        triples[4 * n + 2] = static_cast<char>('0' + n % 10);
    }
    return triples;
}();

void StoreWord(char* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); }

// Copies a fixed number of bytes (more than the text needs: the room past a
// text is scratch), which is a few register moves instead of a call.
template <std::size_t kBytes>
void CopyFixed(char* to, const char* from) {
    std::memcpy(to, from, kBytes);
}

// Where the digits of a significand (at most 17 digits) are staged: right-aligned
// in the first 24 bytes, the rest room for the fixed-size copies that read past them.
struct Digits {
    char bytes[48] = {};
    const char* first = nullptr;

    Digits(std::uint64_t significand, int length) {
        constexpr std::uint64_t kEight = 100000000;
        StoreWord(bytes + 16, EightDigits(static_cast<std::uint32_t>(significand % kEight)));
        if (length > 8) {
            StoreWord(bytes + 8, EightDigits(static_cast<std::uint32_t>(significand / kEight % kEight)));
            // A significand has at most 17 digits.
            bytes[7] = static_cast<char>('0' + significand / (kEight * kEight));
        }
        first = bytes + 24 - length;
    }
    Digits(const Digits&) = delete;  // `first` points into this object
    Digits& operator=(const Digits&) = delete;
};

// Drops the trailing zeros of n (not 0) and returns how many there were.
// n times the inverse of 5 (or 25) modulo 2^64, rotated, is n / 10 (n / 100)
// exactly when 10 (100) divides n, and a number above the largest quotient
// otherwise.
int RemoveTrailingZeros(std::uint64_t& n) {
    constexpr std::uint64_t kInverse5 = 0xcccccccccccccccdULL;
    constexpr std::uint64_t kInverse25 = kInverse5 * kInverse5;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    int zeros = 0;
    for (;;) {
        const std::uint64_t quotient = std::rotr(n * kInverse25, 2);
        if (quotient > kMax / 100) break;
        n = quotient;
        zeros += 2;
    }
    const std::uint64_t quotient = std::rotr(n * kInverse5, 1);
    if (quotient <= kMax / 10) {
        n = quotient;
        ++zeros;
    }
    return zeros;
}

struct Decimal {
    std::uint64_t significand;  // no trailing zero
    int exponent;
};

constexpr std::uint64_t kBillion = 1000000000;

// The value times 10^9 when that is a whole number, i.e. a value with at
// most nine decimal places such as the points of an output grid; false for
// any other value. Below 2^20 two multiples of 10^-9 never read as the same
// double (its spacing there is at most 2^-33), so a multiple that reads back
// as the value is the only candidate and hence the shortest decimal: the
// digits Dragonbox would give, found with a multiplication and a division.
bool NinePlaces(double magnitude, std::uint64_t& scaled) {
    if (!(magnitude < 0x1p20)) return false;
    // Within 0.2 of a whole number when the value has nine places, so adding a half rounds.
    scaled = static_cast<std::uint64_t>(magnitude * 1e9 + 0.5);
    // The division rounds to nearest, as reading the decimal text does.
    return scaled != 0 && static_cast<double>(scaled) / 1e9 == magnitude;
}

// The digits of a whole number below 10^8, without leading zeros.
char* WriteWhole(char* out, std::uint32_t whole) {
    if (whole < 1000) {
        const int length = whole < 10 ? 1 : whole < 100 ? 2 : 3;
        std::memcpy(out, &kDigitTriples[4 * whole + 3 - length], 4);
        return out + length;
    }
    const int length = fmt::detail::count_digits(whole);
    // The leading zeros of the eight digits sit in the low bytes.
    StoreWord(out, EightDigits(whole) >> (8 * (8 - length)));
    return out + length;
}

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
                                          10000000000000000};

// Fixed text with a whole part below 10^8 and `places` (1 to 16) digits
// after the point, the last of them not 0.
char* WritePlaces(char* out, std::uint32_t whole, std::uint64_t fraction, int places) {
    out = WriteWhole(out, whole);
    *out++ = '.';
    // Sixteen digits of the fraction with its leading zeros; its last `places` are the ones.
    char sixteen[32] = {};
    StoreWord(sixteen, EightDigits(static_cast<std::uint32_t>(fraction / 100000000)));
    StoreWord(sixteen + 8, EightDigits(static_cast<std::uint32_t>(fraction % 100000000)));
    CopyFixed<16>(out, sixteen + 16 - places);
    return out + places;
}

// The text of a nine-place value with a whole part (below 2^20) and a
// fraction, which is always fixed: the digits of the whole part, the point,
// and the nine places of the fraction up to their last nonzero digit.
char* WriteWholeAndFraction(char* out, std::uint32_t whole, std::uint32_t fraction) {
    out = WriteWhole(out, whole);
    *out++ = '.';
    if (fraction % 1000000 == 0) {
        // At most three places (an output grid of milliseconds or coarser): one table entry.
        const std::uint32_t places = fraction / 1000000;
        std::memcpy(out, &kDigitTriples[4 * places], 4);
        return out + (places % 100 == 0 ? 1 : places % 10 == 0 ? 2 : 3);
    }
    const std::uint64_t firstEight = EightDigits(fraction / 10);
    const char ninth = static_cast<char>('0' + fraction % 10);
    StoreWord(out, firstEight);
    out[8] = ninth;
    if (ninth != '0') return out + 9;
    // A byte of the word is nonzero here where its digit is not '0'; the
    // fraction is not zero, so one is.
    const std::uint64_t nonzero = firstEight ^ 0x3030303030303030ULL;
    return out + (63 - std::countl_zero(nonzero)) / 8 + 1;
}

// Every value but the nine-place ones with a whole part and a fraction;
// `ninePlaces` tells whether it has nine places, value * 10^9 being `scaled`.
[[gnu::noinline]] char* WriteAnyReal(char* out, double value, bool ninePlaces, std::uint64_t scaled) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    if ((bits & 0x7fffffffffffffffULL) == 0) {
        if (negative) *out++ = '-';
        *out++ = '0';
        return out;
    }
    if (!std::isfinite(value)) return std::to_chars(out, out + kRealTextCapacity, value).ptr;

    Decimal decimal{};
    if (ninePlaces) {
        decimal.significand = scaled;
        decimal.exponent = RemoveTrailingZeros(decimal.significand) - 9;
    } else {
        const auto shortest = fmt::detail::dragonbox::to_decimal(value);
        decimal = {shortest.significand, shortest.exponent};
    }
    const int exponent = decimal.exponent;
    const double magnitude = std::fabs(value);
    if (exponent < 0 && magnitude >= 1.0 && magnitude < 1e8) {
        // A whole part and a fraction (a model's state, mostly): always fixed.
        // The decimal's whole part is the value's, as a whole number between
        // the two would be a shorter decimal that reads back.
        const auto whole = static_cast<std::uint32_t>(magnitude);
        const int places = -exponent;
        if (negative) *out++ = '-';
        return WritePlaces(out, whole, decimal.significand - whole * kPowersOfTen[places], places);
    }
    const int length = fmt::detail::count_digits(decimal.significand);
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

    if (fixedLength <= scientificLength && exponent > 0 && magnitude >= 0x1p53) {
        // Fixed text of a whole number beyond 2^53: to_chars writes every
        // digit of the exact binary value, which the shortest digits
        // followed by zeros need not be.
        return std::to_chars(out, out + kRealTextCapacity, value).ptr;
    }
    const Digits digits(decimal.significand, length);
    if (negative) *out++ = '-';
    // The copies below move 16 or 24 bytes whatever the text's length: a
    // whole number has at most 17 digits (from 2^53 on, only those without
    // zeros to pad), a number with a point at most 16 on either side of it,
    // and fixed text is chosen only while the zeros it pads with number at most 5.
    if (fixedLength <= scientificLength) {
        if (exponent >= 0) {
            CopyFixed<24>(out, digits.first);
            StoreWord(out + length, 0x3030303030303030ULL);
            return out + fixedLength;
        }
        const int fraction = -exponent;
        if (fraction < length) {
            const int whole = length - fraction;
            CopyFixed<16>(out, digits.first);
            out[whole] = '.';
            CopyFixed<16>(out + whole + 1, digits.first + whole);
            return out + fixedLength;
        }
        // "0." and up to three zeros, then the digits.
        std::memcpy(out, "0.000000", 8);
        CopyFixed<24>(out + 2 + (fraction - length), digits.first);
        return out + fixedLength;
    }

    // d.ddde±XX
    out[0] = digits.first[0];
    if (length > 1) {
        out[1] = '.';
        CopyFixed<16>(out + 2, digits.first + 1);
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

}  // namespace

// The common case first, small enough to need no saved registers: output
// times and other values with a whole part and a few decimal places.
char* WriteReal(char* out, double value) {
    std::uint64_t scaled = 0;
    const bool ninePlaces = NinePlaces(std::fabs(value), scaled);
    if (ninePlaces) {
        const auto whole = static_cast<std::uint32_t>(scaled / kBillion);
        const auto fraction = static_cast<std::uint32_t>(scaled % kBillion);
        if (whole != 0 && fraction != 0) {
            if (std::signbit(value)) *out++ = '-';
            return WriteWholeAndFraction(out, whole, fraction);
        }
    }
    return WriteAnyReal(out, value, ninePlaces, scaled);
}

std::string_view WithoutSurroundingSpaces(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<double> ReadReal(std::string_view text) {
    text = WithoutSurroundingSpaces(text);
    if (text.empty()) return std::nullopt;
    // std::from_chars takes a '-' but no '+'; strtod's leniency (hexadecimal,
    // the C locale's spaces inside) and its underflow error on every subnormal
    // stay out.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace corvane::sim
