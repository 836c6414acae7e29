// Samples the chosen variables at each recorded point and writes them as CSV
// rows (time first) to one or more streams, each with its own columns.
//
// Rows are the hot path of a long run with output at every step, so the
// per-row work is fixed at set-up: one value-reference list and one value
// buffer per type, and one text buffer the row is formatted into and written
// from; recording a row allocates nothing. The shortest text of a Real is
// the dear part of a row, so each Real keeps the text of its last value and
// a value that did not change (a parameter, a held input, a state at rest)
// is not formatted again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/fmu_instance.h"
#include "host/model_description.h"
#include "simulator/number_text.h"

namespace corvane::sim {

class Recorder {
public:
    // Adds variables to sample without writing them anywhere (text() reads them).
    void watch(const std::vector<const host::ScalarVariable*>& variables);
    // Adds a CSV destination and writes its header row. The stream stays the caller's.
    void addStream(std::FILE* stream, const std::vector<const host::ScalarVariable*>& columns);
    // Reads every watched value at the instance's current point. Throws ToolError.
    void sample(host::FmuInstance& instance, double time);
    // sample(), then one row to every stream.
    void record(host::FmuInstance& instance, double time);
    std::size_t rows() const { return rows_; }
    // A watched variable's last sampled value, as its CSV cell reads.
    std::string text(const host::ScalarVariable* variable);

private:
    struct Slot {
        host::VariableType type;
        std::uint32_t index;  // into the value buffer of that type
    };
    struct Stream {
        std::FILE* file;
        std::vector<std::size_t> slots;  // positions in variables_
    };
    std::size_t SlotOf(const host::ScalarVariable* variable);
    void AppendCell(std::size_t slot);

    std::vector<const host::ScalarVariable*> variables_;  // union of every stream's columns
    std::vector<Slot> slots_;                             // one per variable
    std::vector<fmi2ValueReference> realRefs_, integerRefs_, booleanRefs_, stringRefs_;
    std::vector<fmi2Real> reals_;
    struct RealText {
        std::uint64_t bits = 0;
        bool valid = false;
        std::uint8_t length = 0;
        char text[kRealTextCapacity];
    };
    std::vector<RealText> realTexts_;  // one per Real, the text of its last formatted value
    std::vector<fmi2Integer> integers_;
    std::vector<fmi2Boolean> booleans_;
    std::vector<fmi2String> strings_;
    std::vector<Stream> streams_;
    std::string line_;
    std::size_t rows_ = 0;
};

// The variables named in `names`, or the default set when `names` is empty:
// the outputs, or when the model has none every variable that is neither a
// parameter nor the independent variable. Throws ToolError for an unknown name.
std::vector<const host::ScalarVariable*> SelectVariables(const host::ModelDescription& description,
                                                         const std::vector<std::string>& names);

}  // namespace corvane::sim
