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

std::size_t TextRoom(const char* text) { return text == nullptr ? 0 : 2 * std::strlen(text) + 2; }

// Out of the row's way: only a failing read builds the message.
[[gnu::cold, gnu::noinline]] void ReadFailed(host::VariableType type, double time, fmi2Status status) {
    throw ToolError(std::string("reading ") + host::TypeName(type) + " variables at t=" + FormatReal(time) +
                    " returned " + host::StatusName(status));
}

void CheckRead(fmi2Status status, host::VariableType type, double time) {
    if (status != fmi2OK && status != fmi2Warning) ReadFailed(type, time, status);
}

}  // namespace

Recorder::Cell Recorder::CellOf(const host::ScalarVariable* variable) {
    const auto found = std::find(variables_.begin(), variables_.end(), variable);
    if (found != variables_.end()) return cells_[static_cast<std::size_t>(found - variables_.begin())];
    auto add = [&](std::vector<fmi2ValueReference>& refs, auto& values) {
        cells_.push_back({variable->type, static_cast<std::uint32_t>(refs.size())});
        refs.push_back(variable->valueReference);
        values.resize(refs.size());
    };
    switch (variable->type) {
        case host::VariableType::Real:
            add(realRefs_, reals_);
            realTexts_.resize(realRefs_.size());
            break;
        case host::VariableType::Integer: add(integerRefs_, integers_); break;
        case host::VariableType::Boolean: add(booleanRefs_, booleans_); break;
        case host::VariableType::String: add(stringRefs_, strings_); break;
    }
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
        added.cells.push_back(CellOf(variable));
        added.strings = added.strings || variable->type == host::VariableType::String;
        header += ',';
        header += CsvCell(variable->name);
    }
    header += '\n';
    std::fwrite(header.data(), 1, header.size(), stream);
    // The time may scribble a whole capacity; every other cell copies at most
    // a longest Real text (an Integer is shorter) after its comma.
    added.room = kRealTextCapacity + added.cells.size() * (1 + kRealTextLength) + 1;
    added.block.resize(delivery == Delivery::Blocks ? std::max(kBlockBytes, added.room) : added.room);
    streams_.push_back(std::move(added));
}

void Recorder::sample(host::FmuInstance& instance, double time) {
    // One call per type keeps the library's evaluation to once per row.
    using host::VariableType;
    if (!realRefs_.empty()) CheckRead(instance.getReal(realRefs_, reals_), VariableType::Real, time);
    if (!integerRefs_.empty()) CheckRead(instance.getInteger(integerRefs_, integers_), VariableType::Integer, time);
    if (!booleanRefs_.empty()) CheckRead(instance.getBoolean(booleanRefs_, booleans_), VariableType::Boolean, time);
    if (!stringRefs_.empty()) CheckRead(instance.getString(stringRefs_, strings_), VariableType::String, time);
}

inline char* Recorder::WriteRealCell(char* at, std::uint32_t index) {
    RealText& cached = realTexts_[index];
    const double value = reals_[index];
    // Bits, not ==: 0 and -0 read differently, and a NaN equals itself here.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    if (cached.bits != bits) {
        cached.bits = bits;
        cached.length = static_cast<std::uint32_t>(WriteReal(cached.text, value) - cached.text);
    }
    // A fixed-size copy is a few moves; the row's room covers the bytes past the text.
    std::memcpy(at, cached.text, kRealTextLength);
    return at + cached.length;
}

char* Recorder::WriteCell(char* at, Cell cell) {
    switch (cell.type) {
        case host::VariableType::Real: return WriteRealCell(at, cell.index);
        case host::VariableType::Integer: return std::to_chars(at, at + kRealTextLength, integers_[cell.index]).ptr;
        case host::VariableType::Boolean: *at = booleans_[cell.index] != fmi2False ? '1' : '0'; return at + 1;
        case host::VariableType::String: return WriteText(at, strings_[cell.index]);
    }
    return at;
}

inline char* Recorder::RowSpace(Stream& stream) {
    std::size_t room = stream.room;
    if (stream.strings) {
        for (const Cell cell : stream.cells) {
            if (cell.type == host::VariableType::String) room += TextRoom(strings_[cell.index]);
        }
    }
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

void Recorder::record(host::FmuInstance& instance, double time) {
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
        stream.used += static_cast<std::size_t>(at - start);
        if (stream.delivery == Delivery::Rows) Deliver(stream);
    }
    ++rows_;
}

void Recorder::flush() {
    for (auto& stream : streams_) Deliver(stream);
}

std::string Recorder::text(const host::ScalarVariable* variable) {
    const auto found = std::find(variables_.begin(), variables_.end(), variable);
    if (found == variables_.end()) return {};
    const Cell cell = cells_[static_cast<std::size_t>(found - variables_.begin())];
    std::string text(kRealTextCapacity + (cell.type == host::VariableType::String ? TextRoom(strings_[cell.index]) : 0),
                     '\0');
    text.resize(static_cast<std::size_t>(WriteCell(text.data(), cell) - text.data()));
    return text;
}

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
