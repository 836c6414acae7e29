/*
 * Turns model variables into CSV rows. Set-up comes first: watch() and addStream() pass each
 * variable through CellOf(), which gives it a place in the value buffer of its type, and the
 * streams keep only those places. record() then fills the buffers with sample(), and for each
 * stream reserves room for the longest possible row with RowSpace() before it formats the cells
 * without further bounds checks. Finished rows wait in the stream's block until Deliver() writes
 * them, so flush() must end a run. text() reads the same buffers and so shows the values of the
 * last sample.
 */
#include "simulator/recorder.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>

#include "simulator/csv.h"
#include "simulator/number_text.h"
#include "simulator/options.h"
#include "simulator/suggestion.h"

namespace corvane::sim {
namespace {

// Rows of a file go out in blocks this large (or one row, when longer).
constexpr std::size_t kBlockBytes = std::size_t{1} << 16;

// The cell of CsvCell, written in place; `at` has room for 2 * length + 2.
char* WriteText(char* at, const char* text) {
    // A null string becomes an empty cell, for which TextRoom() counts no room.
    if (text == nullptr) return at;
    const std::string_view view(text);
    if (view.find_first_of(",\"\r\n") == std::string_view::npos) {
        std::memcpy(at, view.data(), view.size());
        return at + view.size();
    }
    *at++ = '"';
    for (const char c : view) {
        if (c == '"') *at++ = '"';
        *at++ = c;
    }
    *at++ = '"';
    return at;
}

// The worst case is a text of quotes alone, each doubled, plus the enclosing pair. The three
// characters a"b reserve 8 bytes and take 6.
std::size_t TextRoom(const char* text) { return text == nullptr ? 0 : 2 * std::strlen(text) + 2; }

std::size_t HexRoom(const host::BinaryValue& value) { return 2 * value.size; }

char* WriteHex(char* at, const host::BinaryValue& value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < value.size; ++i) {
        *at++ = kDigits[value.data[i] >> 4];
        *at++ = kDigits[value.data[i] & 0xf];
    }
    return at;
}

// Out of the row's way: only a failing read builds the message.
[[gnu::cold, gnu::noinline]] void ReadFailed(const char* type, double time, const char* status) {
    throw ToolError(std::string("reading ") + type + " variables at t=" + FormatReal(time) + " returned " + status);
}

// Messages name the type as FMI 2.0 always has ("reading Real variables") and FMI 3.0 its own way.
const char* ReadName(host::VariableType type, bool fmi3) {
    if (fmi3 && type == host::VariableType::Real) return "Float64";
    if (fmi3 && type == host::VariableType::Integer) return "Int32";
    return host::TypeName(type);
}

}  // namespace

// Splits the row-major number from the last dimension up, as that one varies fastest. For
// dimensions 2 and 3, element 4 gives 4 % 3 + 1 = 2, then 4 / 3 = 1 and 1 % 2 + 1 = 2: name[2,2].
std::string ElementName(const host::ScalarVariable& variable, std::size_t element) {
    std::vector<std::size_t> indices(variable.dimensions.size());
    for (std::size_t d = variable.dimensions.size(); d-- > 0;) {
        indices[d] = element % variable.dimensions[d] + 1;
        element /= variable.dimensions[d];
    }
    std::string name = variable.name + "[";
    for (std::size_t d = 0; d < indices.size(); ++d) {
        if (d > 0) name += ',';
        name += std::to_string(indices[d]);
    }
    return name + "]";
}

// A variable is known by its address, so one shared by several columns or streams has one place
// and is read once per row. The search is linear, which only set-up pays for. variables_ and
// cells_ grow together and share their positions.
Recorder::Cell Recorder::CellOf(const host::ScalarVariable* variable) {
    const auto found = std::find(variables_.begin(), variables_.end(), variable);
    if (found != variables_.end()) return cells_[static_cast<std::size_t>(found - variables_.begin())];
    ForType(variable->type, [&]<host::VariableType type>(TypeTag<type>) {
        auto& part = values_.of<type>();
        // The index is taken before the buffer grows, so it is the first of this variable's size()
        // consecutive values: after a scalar and an array of 3, the next one of that type starts
        // at 4.
        cells_.push_back({type, static_cast<std::uint32_t>(part.values.size())});
        part.refs.push_back(variable->valueReference);
        part.values.resize(part.values.size() + variable->size());
        // WriteRealCell() uses one index for value and text, so both lists must have one length.
        if constexpr (type == host::VariableType::Real) realTexts_.resize(part.values.size());
    });
    sampledTypes_.clear();
    values_.each([&]<host::VariableType type>(TypedValues<type>& part) {
        if (!part.refs.empty()) sampledTypes_.push_back(type);
    });
    variables_.push_back(variable);
    return cells_.back();
}

void Recorder::watch(const std::vector<const host::ScalarVariable*>& variables) {
    for (const auto* variable : variables) CellOf(variable);
}

void Recorder::addStream(std::FILE* stream, const std::vector<const host::ScalarVariable*>& columns,
                         Delivery delivery) {
    Stream added{stream, delivery, {}, 0, false, {}};
    std::string header = "time";
    for (const auto* variable : columns) {
        const Cell first = CellOf(variable);
        added.strings = added.strings || variable->type == host::VariableType::String ||
                        variable->type == host::VariableType::Binary;
        if (variable->dimensions.empty()) {
            added.cells.push_back(first);
            header += ',';
            header += CsvCell(variable->name);
            continue;
        }
        for (std::size_t element = 0; element < variable->size(); ++element) {
            added.cells.push_back({first.type, first.index + static_cast<std::uint32_t>(element)});
            header += ',';
            header += CsvCell(ElementName(*variable, element));
        }
    }
    header += '\n';
    std::fwrite(header.data(), 1, header.size(), stream);
    // The time may scribble a whole capacity; every other cell copies at most
    // a longest Real text (an Integer is shorter) after its comma.
    added.room = kRealTextCapacity + added.cells.size() * (1 + kRealTextLength) + 1;
    // Even a stream that delivers each row needs a whole row's room, and a wide row may need more
    // than kBlockBytes.
    added.block.resize(delivery == Delivery::Blocks ? std::max(kBlockBytes, added.room) : added.room);
    streams_.push_back(std::move(added));
}

void Recorder::sample(host::Instance& instance, double time) {
    // One call per type keeps the library's evaluation to once per row; a row
    // visits only the types that have variables.
    for (const host::VariableType sampled : sampledTypes_) {
        ForType(sampled, [&]<host::VariableType type>(TypeTag<type>) {
            auto& part = values_.of<type>();
            const fmi2Status status = instance.get<type>(
                part.refs, std::span<host::ValueType<type>>(part.values.data(), part.values.size()));
            // Any status but OK and Warning, Discard included, throws here, before record() writes
            // a row with stale values.
            if (status != fmi2OK && status != fmi2Warning) {
                ReadFailed(ReadName(type, instance.fmi3()), time, instance.statusName(status));
            }
        });
    }
}

inline char* Recorder::WriteRealCell(char* at, std::uint32_t index) {
    RealText& cached = realTexts_[index];
    const double value = reals()[index];
    // Bits, not ==: 0 and -0 read differently, and a NaN equals itself here.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (cached.bits != bits) {
        cached.bits = bits;
        cached.length = static_cast<std::uint32_t>(WriteReal(cached.text, value) - cached.text);
    }
    // A fixed-size copy is a few moves; the row's room covers the bytes past the text.
    std::memcpy(at, cached.text, kRealTextLength);
    // Only the text counts as written; the next cell starts over the rest of the copy.
    return at + cached.length;
}

char* Recorder::WriteCell(char* at, Cell cell) {
    if (cell.type == host::VariableType::Real) return WriteRealCell(at, cell.index);
    ForType(cell.type, [&]<host::VariableType type>(TypeTag<type>) {
        const auto value = values_.of<type>().values[cell.index];
        using C = host::ValueType<type>;
        if constexpr (std::is_same_v<C, bool>) {
            *at++ = value ? '1' : '0';
        } else if constexpr (std::is_same_v<C, const char*>) {
            at = WriteText(at, value);
        } else if constexpr (std::is_same_v<C, host::BinaryValue>) {
            at = WriteHex(at, value);
        } else if constexpr (std::is_same_v<C, double>) {
            at = WriteReal(at, value);
        } else {
            // A Float32 as the shortest text that reads back as the same float.
            at = std::to_chars(at, at + kRealTextLength, value).ptr;
        }
    });
    return at;
}

// Other types add nothing because their longest text is already in the stream's fixed room, or in
// the capacity text() adds itself.
std::size_t Recorder::CellRoom(Cell cell) {
    if (cell.type == host::VariableType::String) return TextRoom(strings()[cell.index]);
    if (cell.type == host::VariableType::Binary) return HexRoom(values_.of<host::VariableType::Binary>().values[cell.index]);
    return 0;
}

// Must follow sample(), as string and binary lengths are those of the current values. The pointer
// holds for one row: the next call may deliver or resize the block.
inline char* Recorder::RowSpace(Stream& stream) {
    std::size_t room = stream.room;
    if (stream.strings) {
        for (const Cell cell : stream.cells) room += CellRoom(cell);
    }
    // With a block of 65536 bytes, 65000 used and 600 needed, 536 are free, so the gathered rows
    // go out first and the row starts at 0. The block grows only when it is empty and still too
    // small.
    if (stream.block.size() - stream.used < room) {
        Deliver(stream);
        if (stream.block.size() < room) stream.block.resize(room);  // a row of very long strings
    }
    return stream.block.data() + stream.used;
}

void Recorder::Deliver(Stream& stream) {
    if (stream.used == 0) return;
    std::fwrite(stream.block.data(), 1, stream.used, stream.file);
    stream.used = 0;
}

// Without streams nothing is sampled and no row is counted, so a recorder that only watches must
// be sampled directly.
void Recorder::record(host::Instance& instance, double time) {
    if (streams_.empty()) return;
    sample(instance, time);
    for (auto& stream : streams_) {
        char* const start = RowSpace(stream);
        char* at = WriteReal(start, time);
        for (const Cell cell : stream.cells) {
            *at++ = ',';
            // Reals are most cells: theirs is the short way.
            at = cell.type == host::VariableType::Real ? WriteRealCell(at, cell.index) : WriteCell(at, cell);
        }
        *at++ = '\n';
        // Counts the text alone, not the room reserved for it, so rows stand without gaps.
        stream.used += static_cast<std::size_t>(at - start);
        if (stream.delivery == Delivery::Rows) Deliver(stream);
    }
    ++rows_;
}

void Recorder::flush() {
    for (auto& stream : streams_) Deliver(stream);
}

// Takes values from the last sample() without reading the model. A variable that was never watched
// gives an empty string, as does a null String.
std::string Recorder::text(const host::ScalarVariable* variable) {
    const auto found = std::find(variables_.begin(), variables_.end(), variable);
    if (found == variables_.end()) return {};
    const Cell first = cells_[static_cast<std::size_t>(found - variables_.begin())];
    std::string joined;
    for (std::size_t element = 0; element < variable->size(); ++element) {
        const Cell cell{first.type, first.index + static_cast<std::uint32_t>(element)};
        // The buffer is made large enough for the fixed-size copy first, then cut to the text
        // written.
        std::string text(kRealTextCapacity + CellRoom(cell), '\0');
        text.resize(static_cast<std::size_t>(WriteCell(text.data(), cell) - text.data()));
        if (element > 0) joined += ' ';
        joined += text;
    }
    return joined;
}

// Keeps the order and repeats of `names`, so a name given twice gives two columns.
std::vector<const host::ScalarVariable*> SelectVariables(const host::ModelDescription& description,
                                                         const std::vector<std::string>& names) {
    std::vector<const host::ScalarVariable*> selected;
    for (const auto& name : names) {
        const auto* variable = description.find(name);
        if (variable == nullptr) throw ToolError(UnknownVariable(name, description));
        selected.push_back(variable);
    }
    if (!names.empty()) return selected;
    for (const auto& variable : description.variables) {
        if (variable.causality == "output") selected.push_back(&variable);
    }
    if (!selected.empty()) return selected;
    for (const auto& variable : description.variables) {
        if (variable.causality != "parameter" && variable.causality != "calculatedParameter" &&
            variable.causality != "independent") {
            selected.push_back(&variable);
        }
    }
    return selected;
}

}  // namespace corvane::sim
