/*
 * Turns a Model record into the rows that the description and documentation writers print, and
 * holds the text and lookup helpers they share. Rows takes the start values from a run of the
 * model's own defaults routine on blank storage, so they need no second list that could drift from
 * the code. It then appends the two variables that every library adds. The other functions work on
 * those rows or on the model's dependency table and keep no state between calls. A missing
 * dependency entry gives a null pointer, while a bad value reference or an undefined unit throws.
 */
#include "fmu/model_description_rows.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "fmu/model_description_writer.h"
#include "runtime/instance.h"

namespace corvane::fmu {
namespace {

// SI exponents of every unit a model table may name; the description defines
// only the units its variables use.
struct UnitDefinition {
    std::string_view name;
    // Powers of the base units, with zero for one that does not occur: N.m is kg m2 s-2, hence 1,
    // 2, -2, 0.
    int kg, m, s, rad;
};

// The order of the entries is also the order in which units are written, so moving one changes the
// descriptions. Names are compared exactly, and a unit new to a model table needs an entry here
// first.
constexpr UnitDefinition kUnits[] = {
    {"s", 0, 0, 1, 0},      {"rad", 0, 0, 0, 1},     {"rad/s", 0, 0, -1, 1}, {"rad/s2", 0, 0, -2, 1},
    {"N.m", 1, 2, -2, 0},   {"kg.m2", 1, 2, 0, 0},   {"m", 0, 1, 0, 0},      {"m/s", 0, 1, -1, 0},
    {"m/s2", 0, 1, -2, 0},  {"N", 1, 1, -2, 0},      {"N.s/m", 1, 0, -1, 0}, {"N/m", 1, 0, -2, 0},
};

// The model's own start values: what its defaults routine writes into a
// zero-filled DataVector and EventState, as a fresh instance holds them.
std::vector<double> DefaultValues(const Model& model) {
    const ModelConstants& constants = model.constants;
    std::vector<double> dataVector(static_cast<std::size_t>(constants.dataVectorLength), 0.0);
    // A negative length counts as none; converted to an unsigned size as it stands, it would ask
    // for an enormous vector.
    std::vector<EventWord> eventState(static_cast<std::size_t>(std::max(constants.eventStateLength, 0)), 0);
    // A model without event state gets a null pointer for it. What the routine writes into the
    // event state is dropped, since only the DataVector supplies start values.
    model.routines.setDefaults(dataVector.data(), eventState.empty() ? nullptr : eventState.data());
    return dataVector;
}

// Inputs carry the value they hold until the host sets one; the independent
// variable and calculated variables have none.
bool HasStart(Causality causality, Initial initial) {
    // Tested before initial, so an input has a start value whatever its initial says.
    if (causality == Causality::input) return true;
    return initial == Initial::exact || initial == Initial::approx;
}

// Returns the first entry for the unknown as a pointer into the model's own table, or a null
// pointer when there is none.
const Dependency* FindDependency(const Model& model, int valueReference) {
    for (const Dependency& d : model.dependencies) {
        if (d.unknown == valueReference) return &d;
    }
    return nullptr;
}

bool IsCalculatedOrApprox(Initial initial) { return initial == Initial::calculated || initial == Initial::approx; }

}  // namespace

// The switch has no default, so a compiler can warn when an enumerator is added without a text.
// The throw is reached only by a value that no case covers.
const char* Text(Causality causality) {
    switch (causality) {
        case Causality::parameter: return "parameter";
        case Causality::calculatedParameter: return "calculatedParameter";
        case Causality::input: return "input";
        case Causality::output: return "output";
        case Causality::local: return "local";
        case Causality::independent: return "independent";
    }
    throw std::logic_error("unknown causality");
}

const char* Text(Variability variability) {
    switch (variability) {
        case Variability::constant: return "constant";
        case Variability::fixed: return "fixed";
        case Variability::tunable: return "tunable";
        case Variability::discrete: return "discrete";
        case Variability::continuous: return "continuous";
    }
    throw std::logic_error("unknown variability");
}

const char* Text(Initial initial) {
    switch (initial) {
        // No text exists for this case, so callers must test for the null pointer before they
        // stream the result.
        case Initial::none: return nullptr;
        case Initial::exact: return "exact";
        case Initial::approx: return "approx";
        case Initial::calculated: return "calculated";
    }
    throw std::logic_error("unknown initial");
}

// Shortest text that reads back as the same double, so -0 stays negative zero.
std::string Number(double value) {
    // The longest shortest-form double takes 24 characters, so 32 suffice and the error code needs
    // no test. The notation is whichever is shorter: 0.1 stays 0.1, but 100000 becomes 1e+05.
    // std::to_chars ignores the locale, so the decimal sign is a point everywhere, and it adds no
    // terminating zero, so the end pointer sets the length.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Goes through the input once and never rereads its own output, so the ampersand of a replacement
// is not escaped again: a<b gives a&lt;b. Text that is already escaped would be escaped a second
// time.
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

std::vector<Row> Rows(const Model& model) {
    const ModelConstants& constants = model.constants;
    const std::vector<double> defaults = DefaultValues(model);
    std::vector<Row> rows;
    for (const VariableInfo& v : model.variables) {
        // Has to come before the defaults are indexed below. With a DataVector of 22 slots, 0 to
        // 21 pass and 22 throws.
        if (v.valueReference < 0 || v.valueReference >= constants.dataVectorLength) {
            throw std::logic_error(std::string("value reference outside the DataVector: ") + v.name);
        }
        std::optional<std::string> start;
        if (HasStart(v.causality, v.initial)) start = Number(defaults[static_cast<std::size_t>(v.valueReference)]);
        rows.push_back({v.valueReference, v.name, v.description, v.unit, v.causality, v.variability, v.initial,
                        Type::Real, start, v.derivativeOf});
    }
    // The host may change the sample step at any time; it takes effect at the next sample.
    const bool thins = model.kind == FmiKind::ModelExchange;
    // The trailing -1 says that the row is not the derivative of a state; the writers look for
    // zero or more there, because 0 is a possible value reference.
    rows.push_back({constants.minSampleStepRef(), kMinSampleStepName,
                    thins ? "Minimum model time between two samples of the result file and of the live data channel"
                          : "Minimum sample step; unused here: every communication step is sampled",
                    "s", Causality::parameter, Variability::tunable, Initial::exact, Type::Real,
                    Number(constants.defaultMinSampleStep), -1});
    // The name is read when the experiment is set up, so it is fixed once initialization starts.
    rows.push_back({constants.stringRef(), kResultFileVariableName,
                    "Binary result file written during the run; DISABLED or 'DISABLED' writes none", nullptr,
                    Causality::parameter, Variability::fixed, Initial::exact, Type::String,
                    std::string(kDisabledResultFileName), -1});
    return rows;
}

void WriteUnits(std::ostringstream& xml, const std::vector<Row>& rows) {
    // Holds pointers into the constant unit table, so comparing addresses is enough to find
    // duplicates and to sort by table position.
    std::vector<const UnitDefinition*> used;
    for (const Row& row : rows) {
        if (row.unit == nullptr) continue;
        const auto* unit = std::find_if(std::begin(kUnits), std::end(kUnits),
                                        [&](const UnitDefinition& u) { return u.name == row.unit; });
        if (unit == std::end(kUnits)) throw std::invalid_argument(std::string("unit without a definition: ") + row.unit);
        if (std::find(used.begin(), used.end(), unit) == used.end()) used.push_back(unit);
    }
    // Without units the whole element is left out instead of being written empty.
    if (used.empty()) return;
    std::sort(used.begin(), used.end());  // table order, so the output does not follow the variable order
    xml << "  <UnitDefinitions>\n";
    for (const UnitDefinition* unit : used) {
        xml << "    <Unit name=\"" << Escaped(unit->name) << "\">\n      <BaseUnit";
        const std::pair<const char*, int> exponents[] = {{"kg", unit->kg}, {"m", unit->m}, {"s", unit->s}, {"rad", unit->rad}};
        for (const auto& [symbol, exponent] : exponents) {
            // An exponent left out counts as zero in FMI, so only the others are written: rad/s
            // gives s="-1" rad="1".
            if (exponent != 0) xml << ' ' << symbol << "=\"" << exponent << '"';
        }
        xml << "/>\n    </Unit>\n";
    }
    xml << "  </UnitDefinitions>\n";
}

// A null pointer means that the table has no entry for the unknown, which differs from an entry
// with an empty list. The pointer leads into the model's table, so the model has to outlive its
// use.
const Knowns* KnownsAtRunTime(const Model& model, int valueReference) {
    const Dependency* d = FindDependency(model, valueReference);
    return d == nullptr ? nullptr : &d->atRunTime;
}

const Knowns* KnownsInitially(const Model& model, int valueReference) {
    const Dependency* d = FindDependency(model, valueReference);
    return d == nullptr ? nullptr : &d->initially;
}

// Follows the FMI rule for initial unknowns: outputs, states and state derivatives count when they
// are calculated or approximate, calculated parameters in any case. A state with an exact start is
// therefore not listed, since its value is given and not computed.
bool IsInitialUnknown(const Model& model, const Row& row) {
    if (row.type != Type::Real) return false;
    const std::span<const int> states = model.constants.stateRefs;
    // A row does not say whether it is a state; that is known only from the model's list of state
    // slots. A derivative is recognized by its own derivativeOf.
    const bool isState = std::find(states.begin(), states.end(), row.valueReference) != states.end();
    return (row.causality == Causality::output && IsCalculatedOrApprox(row.initial)) ||
           row.causality == Causality::calculatedParameter ||
           ((isState || row.derivativeOf >= 0) && IsCalculatedOrApprox(row.initial));
}

}  // namespace corvane::fmu
