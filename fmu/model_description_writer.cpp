#include "fmu/model_description_writer.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "runtime/instance.h"

namespace corvane::fmu {
namespace {

// SI exponents of every unit a model table may name; the description defines
// only the units its variables use.
struct UnitDefinition {
    std::string_view name;
    int kg, m, s, rad;
};

constexpr UnitDefinition kUnits[] = {
    {"s", 0, 0, 1, 0},      {"rad", 0, 0, 0, 1},     {"rad/s", 0, 0, -1, 1}, {"rad/s2", 0, 0, -2, 1},
    {"N.m", 1, 2, -2, 0},   {"kg.m2", 1, 2, 0, 0},   {"m", 0, 1, 0, 0},      {"m/s", 0, 1, -1, 0},
    {"m/s2", 0, 1, -2, 0},  {"N", 1, 1, -2, 0},      {"N.s/m", 1, 0, -1, 0}, {"N/m", 1, 0, -2, 0},
};

}  // namespace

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
        case Initial::none: return nullptr;
        case Initial::exact: return "exact";
        case Initial::approx: return "approx";
        case Initial::calculated: return "calculated";
    }
    throw std::logic_error("unknown initial");
}

namespace {

// Inputs carry the value they hold until the host sets one; the independent
// variable and calculated variables have none.
bool HasStart(Causality causality, Initial initial) {
    if (causality == Causality::input) return true;
    return initial == Initial::exact || initial == Initial::approx;
}

}  // namespace

// Shortest text that reads back as the same double, so -0 stays negative zero.
std::string Number(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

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

namespace {

// The model's own start values: what its defaults routine writes into a
// zero-filled DataVector and EventState, as a fresh instance holds them.
std::vector<double> DefaultValues(const Model& model) {
    const ModelConstants& constants = model.constants;
    std::vector<double> dataVector(static_cast<std::size_t>(constants.dataVectorLength), 0.0);
    std::vector<EventWord> eventState(static_cast<std::size_t>(std::max(constants.eventStateLength, 0)), 0);
    model.routines.setDefaults(dataVector.data(), eventState.empty() ? nullptr : eventState.data());
    return dataVector;
}

}  // namespace

std::vector<Row> Rows(const Model& model) {
    const ModelConstants& constants = model.constants;
    const std::vector<double> defaults = DefaultValues(model);
    std::vector<Row> rows;
    for (const VariableInfo& v : model.variables) {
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

namespace {

class Indices {
public:
    explicit Indices(const std::vector<Row>& rows) : rows_(rows) {}
    // 1-based ModelVariables index of the Real variable with this value reference.
    int of(int valueReference) const {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].type == Type::Real && rows_[i].valueReference == valueReference) return static_cast<int>(i) + 1;
        }
        throw std::logic_error("no Real variable with value reference " + std::to_string(valueReference));
    }

private:
    const std::vector<Row>& rows_;
};

void WriteUnits(std::ostringstream& xml, const std::vector<Row>& rows) {
    std::vector<const UnitDefinition*> used;
    for (const Row& row : rows) {
        if (row.unit == nullptr) continue;
        const auto* unit = std::find_if(std::begin(kUnits), std::end(kUnits),
                                        [&](const UnitDefinition& u) { return u.name == row.unit; });
        if (unit == std::end(kUnits)) throw std::invalid_argument(std::string("unit without a definition: ") + row.unit);
        if (std::find(used.begin(), used.end(), unit) == used.end()) used.push_back(unit);
    }
    if (used.empty()) return;
    std::sort(used.begin(), used.end());  // table order, so the output does not follow the variable order
    xml << "  <UnitDefinitions>\n";
    for (const UnitDefinition* unit : used) {
        xml << "    <Unit name=\"" << Escaped(unit->name) << "\">\n      <BaseUnit";
        const std::pair<const char*, int> exponents[] = {{"kg", unit->kg}, {"m", unit->m}, {"s", unit->s}, {"rad", unit->rad}};
        for (const auto& [symbol, exponent] : exponents) {
            if (exponent != 0) xml << ' ' << symbol << "=\"" << exponent << '"';
        }
        xml << "/>\n    </Unit>\n";
    }
    xml << "  </UnitDefinitions>\n";
}

void WriteVariables(std::ostringstream& xml, const std::vector<Row>& rows, const Indices& indices) {
    xml << "  <ModelVariables>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        xml << "    <!-- Index " << i + 1 << " -->\n";
        xml << "    <ScalarVariable name=\"" << Escaped(row.name) << "\" valueReference=\"" << row.valueReference
            << "\" description=\"" << Escaped(row.description) << "\" causality=\"" << Text(row.causality)
            << "\" variability=\"" << Text(row.variability) << '"';
        if (const char* initial = Text(row.initial); initial != nullptr) xml << " initial=\"" << initial << '"';
        xml << ">\n      <" << (row.type == Type::Real ? "Real" : "String");
        if (row.unit != nullptr) xml << " unit=\"" << Escaped(row.unit) << '"';
        if (row.start) xml << " start=\"" << Escaped(*row.start) << '"';
        if (row.derivativeOf >= 0) xml << " derivative=\"" << indices.of(row.derivativeOf) << '"';
        xml << "/>\n    </ScalarVariable>\n";
    }
    xml << "  </ModelVariables>\n";
}

const Dependency* FindDependency(const Model& model, int valueReference) {
    for (const Dependency& d : model.dependencies) {
        if (d.unknown == valueReference) return &d;
    }
    return nullptr;
}

void WriteUnknown(std::ostringstream& xml, int index, const Knowns* knowns, const Indices& indices) {
    xml << "      <Unknown index=\"" << index << '"';
    if (knowns != nullptr && knowns->stated) {
        std::vector<int> known;
        for (int ref : knowns->list()) known.push_back(indices.of(ref));
        std::sort(known.begin(), known.end());
        xml << " dependencies=\"";
        for (std::size_t i = 0; i < known.size(); ++i) xml << (i == 0 ? "" : " ") << known[i];
        xml << '"';
    }
    xml << "/>\n";
}

bool IsCalculatedOrApprox(Initial initial) { return initial == Initial::calculated || initial == Initial::approx; }

void WriteStructure(std::ostringstream& xml, const Model& model, const std::vector<Row>& rows, const Indices& indices) {
    const ModelConstants& constants = model.constants;
    const auto knownsAtRunTime = [&](int ref) {
        const Dependency* d = FindDependency(model, ref);
        return d == nullptr ? nullptr : &d->atRunTime;
    };
    const auto knownsInitially = [&](int ref) {
        const Dependency* d = FindDependency(model, ref);
        return d == nullptr ? nullptr : &d->initially;
    };
    const auto isState = [&](int ref) {
        return std::find(constants.stateRefs.begin(), constants.stateRefs.end(), ref) != constants.stateRefs.end();
    };

    xml << "  <ModelStructure>\n    <Outputs>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].causality == Causality::output) {
            WriteUnknown(xml, static_cast<int>(i) + 1, knownsAtRunTime(rows[i].valueReference), indices);
        }
    }
    // Listed in the runtime's state order: the host's state vector follows this list.
    xml << "    </Outputs>\n    <Derivatives>\n";
    for (int ref : constants.derivativeRefs) WriteUnknown(xml, indices.of(ref), knownsAtRunTime(ref), indices);
    xml << "    </Derivatives>\n    <InitialUnknowns>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (row.type != Type::Real) continue;
        const bool unknown = (row.causality == Causality::output && IsCalculatedOrApprox(row.initial)) ||
                             row.causality == Causality::calculatedParameter ||
                             ((isState(row.valueReference) || row.derivativeOf >= 0) && IsCalculatedOrApprox(row.initial));
        if (unknown) WriteUnknown(xml, static_cast<int>(i) + 1, knownsInitially(row.valueReference), indices);
    }
    xml << "    </InitialUnknowns>\n  </ModelStructure>\n";
}

}  // namespace

std::string SourceFileName(const Model& model) { return std::string(model.modelIdentifier) + ".cpp"; }

std::string RenderModelDescription(const Model& model, bool listsSources) {
    const ModelConstants& constants = model.constants;
    const std::vector<Row> rows = Rows(model);
    const Indices indices(rows);
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml << "<fmiModelDescription fmiVersion=\"2.0\" modelName=\"" << Escaped(model.modelName) << "\" guid=\""
        << Escaped(model.guid) << "\" description=\"" << Escaped(model.description)
        << "\" generationTool=\"Corvane model description writer\" numberOfEventIndicators=\""
        << constants.numEventIndicators << "\">\n";

    // Every instance keeps its own data; only the shared model status asks
    // the host not to overlap calls into one library.
    const char* commonFlags =
        " needsExecutionTool=\"false\" canBeInstantiatedOnlyOncePerProcess=\"false\""
        " canNotUseMemoryManagementFunctions=\"false\" canGetAndSetFMUstate=\"true\" canSerializeFMUstate=\"true\""
        " providesDirectionalDerivative=\"false\"";
    const char* kindElement = model.kind == FmiKind::ModelExchange ? "ModelExchange" : "CoSimulation";
    xml << "  <" << kindElement << " modelIdentifier=\"" << Escaped(model.modelIdentifier) << '"' << commonFlags;
    if (model.kind == FmiKind::ModelExchange) {
        xml << " completedIntegratorStepNotNeeded=\"false\"";
    } else {
        // Each communication step runs as many Euler sub-steps as it needs.
        xml << " canHandleVariableCommunicationStepSize=\"true\" canInterpolateInputs=\"false\""
               " maxOutputDerivativeOrder=\"0\" canRunAsynchronuously=\"false\"";
    }
    if (listsSources) {
        // Only the file to compile: it includes every other file of sources/,
        // which compiled on their own would define the library twice.
        xml << ">\n    <SourceFiles>\n      <File name=\"" << Escaped(SourceFileName(model)) << "\"/>\n    </SourceFiles>\n  </"
            << kindElement << ">\n";
    } else {
        xml << "/>\n";
    }

    WriteUnits(xml, rows);

    xml << "  <LogCategories>\n"
           "    <Category name=\"log\" description=\"Calls and values, sent while debug logging is on\"/>\n"
           "    <Category name=\"warning\" description=\"Warnings of the model and the runtime\"/>\n"
           "    <Category name=\"error\" description=\"Rejected calls and model failures\"/>\n"
           "  </LogCategories>\n";

    const DefaultExperiment& experiment = model.defaultExperiment;
    xml << "  <DefaultExperiment startTime=\"" << Number(experiment.startTime) << "\" stopTime=\""
        << Number(experiment.stopTime) << '"';
    if (experiment.tolerance > 0.0) xml << " tolerance=\"" << Number(experiment.tolerance) << '"';
    if (experiment.stepSize > 0.0) xml << " stepSize=\"" << Number(experiment.stepSize) << '"';
    xml << "/>\n";

    WriteVariables(xml, rows, indices);
    WriteStructure(xml, model, rows, indices);
    xml << "</fmiModelDescription>\n";
    return xml.str();
}

}  // namespace corvane::fmu
