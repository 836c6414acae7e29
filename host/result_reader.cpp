/*
 * Turns a result file's bytes into doubles, then walks them once with a single cursor, pos_,
 * cutting them into headers, parameters, samples and a closing message. The newest run supplies
 * the record sizes, so a run must exist before a sample can be read. Each record is checked
 * against the doubles left before it is copied and the cursor moves past it. A fault throws
 * ResultFileError, so the caller gets the complete contents or none.
 */
#include "host/result_reader.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "host/whole_file.h"

namespace corvane::host {
namespace {

// ReadResultDoubles copies bytes without swapping them, so a big-endian build would misread the
// values; it stops here instead.
static_assert(std::endian::native == std::endian::little, "the result file holds little-endian doubles");

// Far above any model's size, low enough that record sizes cannot overflow.
constexpr double kMaxHeaderValue = 1 << 20;

// The index counts doubles, not bytes: index 3 is reported as byte 24.
[[noreturn]] void Fail(std::size_t index, const std::string& what) {
    throw ResultFileError("result file, byte " + std::to_string(index * sizeof(double)) + ": " + what);
}

// NaN fails the first comparison, and the upper bound keeps the casts to int in ReadHeader in
// range.
bool IsCount(double value) { return value >= 1.0 && value <= kMaxHeaderValue && value == std::floor(value); }

// The range of a signed char, so the cast in ReadMessage loses nothing.
bool IsCharacter(double value) { return value >= -128.0 && value <= 127.0 && value == std::floor(value); }

class Parser {
public:
    // The span is borrowed: the caller's doubles must outlive the call to Parse.
    explicit Parser(std::span<const double> raw) : raw_(raw) {}

    // The result is moved out of contents_, so a Parser serves for one call.
    ResultFileContents Parse(std::optional<ResultLayout> headerless) {
        contents_.raw.assign(raw_.begin(), raw_.end());
        if (raw_.empty()) return std::move(contents_);
        // The first double is then already a sample's time. No parameter record follows, so zero
        // parameters are accepted here, unlike in a header.
        if (headerless) {
            if (headerless->numVariables < 1 || headerless->numParameters < 0) Fail(0, "invalid layout given");
            ResultRun run;
            run.layout = *headerless;
            contents_.runs.push_back(std::move(run));
        } else {
            ReadHeader();
        }
        // Each branch moves pos_ forward or throws, so the loop ends. The marker is tested first;
        // otherwise a message would be read as a sample.
        while (pos_ < raw_.size()) {
            if (raw_[pos_] == kResultMessageMarker) {
                ReadMessage();
            } else if (StartsHeader()) {
                ReadHeader();
            } else {
                ReadSample();
            }
        }
        return std::move(contents_);
    }

private:
    std::size_t Remaining() const { return raw_.size() - pos_; }
    ResultRun& Run() { return contents_.runs.back(); }

    // A later header is recognised only when it repeats the current run's two numbers: after a
    // layout of 6 and 3, a record starting 6.0, 3.0 begins a new run.
    bool StartsHeader() const {
        const ResultLayout& layout = contents_.runs.back().layout;
        return Remaining() >= 2 && raw_[pos_] == layout.numVariables && raw_[pos_ + 1] == layout.numParameters;
    }

    void ReadHeader() {
        if (Remaining() < 2) Fail(pos_, "truncated header");
        if (!IsCount(raw_[pos_]) || !IsCount(raw_[pos_ + 1])) {
            Fail(pos_, "header is not two positive whole numbers");
        }
        ResultRun run;
        run.headerOffset = pos_ * sizeof(double);
        run.layout = {static_cast<int>(raw_[pos_]), static_cast<int>(raw_[pos_ + 1])};
        pos_ += 2;
        // The run is stored before its parameters are read, so a failed initialization still
        // leaves a run, with no parameterOffset.
        contents_.runs.push_back(std::move(run));
        // A failed initialization ends the file right after the header.
        if (pos_ < raw_.size() && raw_[pos_] == kResultMessageMarker) return;
        // With 3 parameters and a header at byte 0, the parameters start at byte 16 and the first
        // sample at byte 40.
        const auto count = static_cast<std::size_t>(Run().layout.numParameters);
        if (Remaining() < count) Fail(pos_, "truncated parameter record");
        Run().parameterOffset = pos_ * sizeof(double);
        Run().parameters.assign(raw_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                raw_.begin() + static_cast<std::ptrdiff_t>(pos_ + count));
        pos_ += count;
    }

    void ReadSample() {
        // Six variables make a record of 7 doubles, 56 bytes.
        const std::size_t size = Run().layout.sampleSize();
        if (Remaining() < size) Fail(pos_, "truncated sample record");
        Run().samples.push_back(ResultSample{
            .offset = pos_ * sizeof(double),
            .values = std::vector<double>(raw_.begin() + static_cast<std::ptrdiff_t>(pos_),
                                          raw_.begin() + static_cast<std::ptrdiff_t>(pos_ + size))});
        pos_ += size;
    }

    void ReadMessage() {
        ResultMessage message{.offset = pos_ * sizeof(double), .text = {}};
        std::size_t i = pos_ + 1;
        for (; i < raw_.size() && raw_[i] != 0.0; ++i) {
            if (!IsCharacter(raw_[i])) Fail(i, "message record holds a value that is not a character");
            // The signed value restores the original byte: -61.0 becomes 0xC3.
            message.text.push_back(static_cast<char>(static_cast<signed char>(raw_[i])));
        }
        if (i == raw_.size()) Fail(pos_, "message record without its terminating 0.0");
        pos_ = i + 1;
        // pos_ has already moved past the terminator, so the error points at the first surplus
        // double.
        if (pos_ != raw_.size()) Fail(pos_, "data after the message record");
        contents_.message = std::move(message);
    }

    std::span<const double> raw_;
    std::size_t pos_ = 0;
    ResultFileContents contents_;
};

}  // namespace

std::vector<double> ReadResultDoubles(const std::filesystem::path& path) {
    std::string bytes;
    try {
        bytes = ReadWholeFile(path, "result file");
    } catch (const std::runtime_error& error) {
        // Rethrown under the reader's own type, so callers need to catch only ResultFileError for
        // file and format faults.
        throw ResultFileError(error.what());
    }
    if (bytes.size() % sizeof(double) != 0) {
        throw ResultFileError("result file " + path.string() + " holds " + std::to_string(bytes.size()) +
                              " bytes, not a whole number of doubles");
    }
    std::vector<double> values(bytes.size() / sizeof(double));
    // An empty vector may hand out a null pointer, which memcpy must not receive even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

ResultFileContents ParseResultDoubles(std::span<const double> raw, std::optional<ResultLayout> headerless) {
    return Parser(raw).Parse(headerless);
}

ResultFileContents ReadResultFile(const std::filesystem::path& path, std::optional<ResultLayout> headerless) {
    const std::vector<double> raw = ReadResultDoubles(path);
    return ParseResultDoubles(raw, headerless);
}

}  // namespace corvane::host
