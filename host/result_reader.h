// Reader of the binary result file a library writes while it simulates.
//
// The file is a plain sequence of little-endian doubles without signature,
// lengths or separators:
//
//   header          numVariables, numParameters
//   parameters      numParameters doubles
//   samples         1 + numVariables doubles each: time, then the variables
//   message         -1e10, one double per character (its signed byte value), 0.0
//
// The header fixes the record sizes. A failed initialization leaves the header
// followed directly by the message record; the message record, when present,
// is the last record. A file that was kept open across fmi2Reset holds a
// second header (and parameter record) after the samples of the first run.
//
// The format cannot tell a header from a sample whose time equals
// numVariables and whose first variable equals numParameters; the reader
// takes such a record for a header. Nothing the libraries write at those
// points is mistaken in practice, but a tool should not build on it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::host {

// The first double of a message record.
inline constexpr double kResultMessageMarker = -1e10;

struct ResultLayout {
    int numVariables = 0;
    int numParameters = 0;
    std::size_t sampleSize() const { return static_cast<std::size_t>(numVariables) + 1; }
};

struct ResultSample {
    std::size_t offset = 0;      // byte offset of the record in the file
    std::vector<double> values;  // time, then the numVariables variables
    double time() const { return values.front(); }
};

// One header and the records that follow it up to the next header.
struct ResultRun {
    std::optional<std::size_t> headerOffset;     // none for a stream reopened mid-run, which has no header
    ResultLayout layout;
    std::optional<std::size_t> parameterOffset;  // none when initialization failed before the parameters
    std::vector<double> parameters;
    std::vector<ResultSample> samples;
};

struct ResultMessage {
    std::size_t offset = 0;  // byte offset of the marker
    std::string text;        // without its terminating zero
};

struct ResultFileContents {
    std::vector<double> raw;  // every double of the file, in order: raw[i] sits at byte offset 8 * i
    std::vector<ResultRun> runs;
    std::optional<ResultMessage> message;
};

// Thrown for a file that cannot be read or does not follow the format; the
// text names the byte offset of the fault.
class ResultFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Every double of the file. Throws ResultFileError when the file cannot be
// read or its size is not a multiple of eight bytes.
std::vector<double> ReadResultDoubles(const std::filesystem::path& path);

// Splits the doubles into records. A stream that starts without a header (the
// file of an fmi2SetupExperiment called during a run) is read with
// `headerless`, the layout of the library that wrote it. Throws
// ResultFileError for a header that is not two positive whole numbers, a
// truncated record, a message record without its terminating 0.0 or
// with a value that is not a signed byte, and data after the message record.
// An empty stream (a file closed before initialization) has no runs.
ResultFileContents ParseResultDoubles(std::span<const double> raw,
                                      std::optional<ResultLayout> headerless = std::nullopt);

// The doubles of a file's bytes, named `file` in the error when their number
// is not a multiple of eight.
std::vector<double> ResultDoubles(std::string_view bytes, const std::string& file);

// ReadResultDoubles, then ParseResultDoubles.
ResultFileContents ReadResultFile(const std::filesystem::path& path,
                                  std::optional<ResultLayout> headerless = std::nullopt);

}  // namespace corvane::host
