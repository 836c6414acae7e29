// Samples the chosen variables at each recorded point and writes them as CSV
// rows (time first) to one or more streams, each with its own columns: one
// per scalar and one per element of an array, headed name[i] (name[i,j] for
// two dimensions, row-major, counted from 1 as FMI's structured names count).
// A Binary value is written in hexadecimal, two lowercase digits per byte.
//
// Rows are the hot path of a long run with output at every step, so the
// per-row work is fixed at set-up: one value-reference list and one value
// buffer per type (one library call per type and row), and per stream the
// list of its cells and one block the rows are formatted into and written
// from in large pieces; recording a row allocates nothing. The shortest text
// of a Real is the dear part of a row, so each Real keeps the text of its
// last value and a value that did not change (a parameter, a held input, a
// state at rest) is not formatted again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/model_description.h"
#include "simulator/number_text.h"
#include "simulator/value_batch.h"

namespace corvane::sim {

class Recorder {
public:
    // Adds variables to sample without writing them anywhere (text() reads them).
    void watch(const std::vector<const host::ScalarVariable*>& variables);
    // How a stream's rows leave the recorder: gathered into large blocks (a
    // file nobody reads during the run), or each row as it is made (a pipe or
    // terminal whose reader follows the run).
    enum class Delivery { Blocks, Rows };
    // Adds a CSV destination and writes its header row. The stream stays the caller's.
    void addStream(std::FILE* stream, const std::vector<const host::ScalarVariable*>& columns, Delivery delivery);
    // Reads every watched value at the instance's current point. Throws ToolError.
    void sample(host::Instance& instance, double time);
    // sample(), then one row to every stream.
    void record(host::Instance& instance, double time);
    // Hands the rows gathered so far to their streams; before a stream is
    // closed, flushed or kept, this must have run.
    void flush();
    std::size_t rows() const { return rows_; }
    // A watched variable's last sampled value, as its CSV cell reads; an
    // array's elements separated by spaces.
    std::string text(const host::ScalarVariable* variable);

private:
    struct Cell {
        host::VariableType type;
        std::uint32_t index;  // into the value buffer of that type; an array's first element
    };
    struct Stream {
        std::FILE* file;
        Delivery delivery;
        std::vector<Cell> cells;
        std::size_t room;  // the most a row of numbers takes, scratch of the fixed-size copies included
        bool strings;      // whether a row's length also depends on its strings or binaries
        std::vector<char> block;
        std::size_t used = 0;
    };
    Cell CellOf(const host::ScalarVariable* variable);
    char* WriteRealCell(char* at, std::uint32_t index);
    char* WriteCell(char* at, Cell cell);
    std::size_t CellRoom(Cell cell);  // what a String or Binary cell adds to the row's room
    char* RowSpace(Stream& stream);
    static void Deliver(Stream& stream);

    std::vector<const host::ScalarVariable*> variables_;  // union of every stream's columns
    std::vector<Cell> cells_;                             // one per variable
    ValuesByType values_;
    std::vector<host::VariableType> sampledTypes_;  // the types with variables, in call order
    std::vector<double>& reals() { return values_.of<host::VariableType::Real>().values; }
    std::vector<const char*>& strings() { return values_.of<host::VariableType::String>().values; }
    // Starts as the text of +0 (bits 0), so every entry holds a valid text.
    struct RealText {
        std::uint64_t bits = 0;
        std::uint32_t length = 1;
        char text[kRealTextCapacity] = {'0'};
    };
    std::vector<RealText> realTexts_;  // one per Real, the text of its last formatted value
    std::vector<Stream> streams_;
    std::size_t rows_ = 0;
};

// The heading of an array's element (0-based, row-major): name[i] or name[i,j], counted from 1.
std::string ElementName(const host::ScalarVariable& variable, std::size_t element);

// The variables named in `names`, or the default set when `names` is empty:
// the outputs, or when the model has none every variable that is neither a
// parameter nor the independent variable. Throws ToolError for an unknown name.
std::vector<const host::ScalarVariable*> SelectVariables(const host::ModelDescription& description,
                                                         const std::vector<std::string>& names);

}  // namespace corvane::sim
