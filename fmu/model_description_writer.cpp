/*
 * Turns one Model into the text of its XML description, appended front to back to a single string
 * stream. The rows are built once and every later section reads that same list, so a variable's
 * position in it is both its place in ModelVariables and the number other elements use to point at
 * it. Indices does that translation from value reference to position for derivatives, dependencies
 * and the structure lists. The rows must therefore keep their order and outlive the Indices object
 * until the text is finished.
 */
#include "fmu/model_description_writer.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "fmu/model_description_rows.h"

namespace corvane::fmu {
namespace {

// Keeps a reference to the rows, not a copy, so the list has to stay alive and in the same order
// while this object is used.
class Indices {
public:
    explicit Indices(const std::vector<Row>& rows) : rows_(rows) {}
    // 1-based ModelVariables index of the Real variable with this value reference.
    int of(int valueReference) const {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            // The type is compared as well because a String row may carry the same number as a
            // Real one. A match in the third row, i = 2, gives index 3.
            if (rows_[i].type == Type::Real && rows_[i].valueReference == valueReference) return static_cast<int>(i) + 1;
        }
        // Rendering stops here, since any number written instead would point at some other
        // variable.
        throw std::logic_error("no Real variable with value reference " + std::to_string(valueReference));
    }

private:
    const std::vector<Row>& rows_;
};

void WriteVariables(std::ostringstream& xml, const std::vector<Row>& rows, const Indices& indices) {
    xml << "  <ModelVariables>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        xml << "    <!-- Index " << i + 1 << " -->\n";
        xml << "    <ScalarVariable name=\"" << Escaped(row.name) << "\" valueReference=\"" << row.valueReference
            << "\" description=\"" << Escaped(row.description) << "\" causality=\"" << Text(row.causality)
            << "\" variability=\"" << Text(row.variability) << '"';
        // Initial::none yields nullptr, and the attribute is then left out altogether.
        if (const char* initial = Text(row.initial); initial != nullptr) xml << " initial=\"" << initial << '"';
        xml << ">\n      <" << (row.type == Type::Real ? "Real" : "String");
        if (row.unit != nullptr) xml << " unit=\"" << Escaped(row.unit) << '"';
        // Tests whether a start exists, not whether it has text: an empty string still writes
        // start="".
        if (row.start) xml << " start=\"" << Escaped(*row.start) << '"';
        // derivativeOf holds the value reference of the state; a negative number marks a row that
        // is no derivative, while 0 counts as a reference.
        if (row.derivativeOf >= 0) xml << " derivative=\"" << indices.of(row.derivativeOf) << '"';
        xml << "/>\n    </ScalarVariable>\n";
    }
    xml << "  </ModelVariables>\n";
}

// Writes one of three forms: no dependencies attribute when nothing is stated, an empty one when
// the stated list is empty, or the sorted indices. Knowns found in rows 4 and 2 come out as "2 4".
void WriteUnknown(std::ostringstream& xml, int index, const Knowns* knowns, const Indices& indices) {
    xml << "      <Unknown index=\"" << index << '"';
    if (knowns != nullptr && knowns->stated) {
        std::vector<int> known;
        for (int ref : knowns->list()) known.push_back(indices.of(ref));
        // The list is in the model's order of references; FMI 2.0 wants the indices ascending.
        std::sort(known.begin(), known.end());
        xml << " dependencies=\"";
        for (std::size_t i = 0; i < known.size(); ++i) xml << (i == 0 ? "" : " ") << known[i];
        xml << '"';
    }
    xml << "/>\n";
}

void WriteStructure(std::ostringstream& xml, const Model& model, const std::vector<Row>& rows, const Indices& indices) {
    const ModelConstants& constants = model.constants;
    xml << "  <ModelStructure>\n    <Outputs>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].causality == Causality::output) {
            WriteUnknown(xml, static_cast<int>(i) + 1, KnownsAtRunTime(model, rows[i].valueReference), indices);
        }
    }
    // Listed in the runtime's state order: the host's state vector follows this list.
    xml << "    </Outputs>\n    <Derivatives>\n";
    // These are value references and need a lookup, unlike the two loops over rows, where the
    // position already gives the index.
    for (int ref : constants.derivativeRefs) WriteUnknown(xml, indices.of(ref), KnownsAtRunTime(model, ref), indices);
    xml << "    </Derivatives>\n    <InitialUnknowns>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (IsInitialUnknown(model, rows[i])) {
            WriteUnknown(xml, static_cast<int>(i) + 1, KnownsInitially(model, rows[i].valueReference), indices);
        }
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
    // The tag stays open here, so the attributes of either kind and then the optional source list
    // can still follow.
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

    // From here the order of the sections is fixed by the FMI 2.0 schema: units, log categories,
    // default experiment, variables, structure.
    WriteUnits(xml, rows);

    xml << "  <LogCategories>\n"
           "    <Category name=\"log\" description=\"Calls and values, sent while debug logging is on\"/>\n"
           "    <Category name=\"warning\" description=\"Warnings of the model and the runtime\"/>\n"
           "    <Category name=\"error\" description=\"Rejected calls and model failures\"/>\n"
           "  </LogCategories>\n";

    const DefaultExperiment& experiment = model.defaultExperiment;
    xml << "  <DefaultExperiment startTime=\"" << Number(experiment.startTime) << "\" stopTime=\""
        << Number(experiment.stopTime) << '"';
    // A tolerance of zero or below counts as not given and is omitted, as is such a step size.
    if (experiment.tolerance > 0.0) xml << " tolerance=\"" << Number(experiment.tolerance) << '"';
    if (experiment.stepSize > 0.0) xml << " stepSize=\"" << Number(experiment.stepSize) << '"';
    xml << "/>\n";

    WriteVariables(xml, rows, indices);
    WriteStructure(xml, model, rows, indices);
    xml << "</fmiModelDescription>\n";
    return xml.str();
}

}  // namespace corvane::fmu
