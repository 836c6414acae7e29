/*
 * Renders the FMI 3.0 model description of a library as one XML string. RenderFmi3ModelDescription
 * gets the variables from Rows and derives the event indicators separately, because the rows do
 * not contain them. Both lists then go to WriteVariables and to WriteStructure, so an indicator
 * named in the structure is also declared as a variable under the same value reference. The
 * sections are written in the sequence the FMI 3.0 schema prescribes, so the order of the calls
 * matters.
 */
#include "fmu/fmi3_model_description_writer.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "fmu/model_description_rows.h"
#include "runtime/fmi3/face.h"

namespace corvane::fmu {
namespace {

// FMI 3.0 names an event indicator by a variable: the slot of the DataVector
// where the event engine keeps the indicator's value.
struct EventIndicatorRow {
    // Index into the DataVector, used unchanged as the value reference in both the variable list
    // and the model structure.
    int valueReference;
    std::string name;
};

// Empty for Co-Simulation, where the library handles events itself and the importer has no
// indicators to watch. Both loops over the list then write nothing.
std::vector<EventIndicatorRow> EventIndicators(const Model& model) {
    std::vector<EventIndicatorRow> indicators;
    if (model.kind != FmiKind::ModelExchange) return indicators;
    const ModelConstants& constants = model.constants;
    for (int k = 0; k < constants.numEventIndicators; ++k) {
        // Slots count from zero and names from one: with firstIndicator() at 20 and two
        // indicators, slot 20 becomes eventIndicator1 and slot 21 eventIndicator2.
        indicators.push_back({constants.firstIndicator() + k, "eventIndicator" + std::to_string(k + 1)});
    }
    return indicators;
}

// Optional attributes are left out when the row has no value for them, so the importer applies the
// defaults of the standard.
void WriteVariable(std::ostringstream& xml, const Row& row) {
    const char* element = row.type == Type::Real ? "Float64" : "String";
    xml << "    <" << element << " name=\"" << Escaped(row.name) << "\" valueReference=\"" << row.valueReference
        << "\" description=\"" << Escaped(row.description) << "\" causality=\"" << Text(row.causality)
        << "\" variability=\"" << Text(row.variability) << '"';
    // Text returns a null pointer for Initial::none, and streaming a null character pointer is
    // undefined, so the test has to come first.
    if (const char* initial = Text(row.initial); initial != nullptr) xml << " initial=\"" << initial << '"';
    if (row.unit != nullptr) xml << " unit=\"" << Escaped(row.unit) << '"';
    // FMI 3.0 names the state by its value reference.
    if (row.derivativeOf >= 0) xml << " derivative=\"" << row.derivativeOf << '"';
    // FMI 3.0 gives a String its start value in a child element, not in an attribute. The element
    // therefore needs a closing tag, and the early return keeps the self-closing end below for
    // Float64. A String without a start value gets an empty one.
    if (row.type == Type::String) {
        xml << ">\n      <Start value=\"" << Escaped(row.start.value_or("")) << "\"/>\n    </" << element << ">\n";
        return;
    }
    // Calculated variables and the independent variable have no start, so the attribute is missing
    // for them.
    if (row.start) xml << " start=\"" << Escaped(*row.start) << '"';
    xml << "/>\n";
}

// States neither initial nor start: a continuous local variable counts as calculated by default,
// and FMI allows no start value for those.
void WriteIndicator(std::ostringstream& xml, const EventIndicatorRow& indicator) {
    xml << "    <Float64 name=\"" << Escaped(indicator.name) << "\" valueReference=\"" << indicator.valueReference
        << "\" description=\"Event indicator as the event engine last evaluated it\" causality=\"local\""
           " variability=\"continuous\"/>\n";
}

// In the order of value references: the event indicators' slots lie after
// the model's variables and before the two variables every library adds.
void WriteVariables(std::ostringstream& xml, const Model& model, const std::vector<Row>& rows,
                    const std::vector<EventIndicatorRow>& indicators) {
    // Splits the rows into two passes with the indicators between them. With indicators in slots
    // 20 and 21 and this reference at 22, rows below 22 come first, then 20 and 21, then the rest.
    // The two tests are complementary, so a row is written exactly once. Within a pass the order
    // is that of the rows; nothing is sorted.
    const int firstAdded = model.constants.minSampleStepRef();
    xml << "  <ModelVariables>\n";
    for (const Row& row : rows) {
        if (row.valueReference < firstAdded) WriteVariable(xml, row);
    }
    for (const EventIndicatorRow& indicator : indicators) WriteIndicator(xml, indicator);
    for (const Row& row : rows) {
        if (row.valueReference >= firstAdded) WriteVariable(xml, row);
    }
    xml << "  </ModelVariables>\n";
}

// One unknown of the model structure; its dependencies are value references.
void WriteUnknown(std::ostringstream& xml, const char* element, int valueReference, const Knowns* knowns) {
    xml << "    <" << element << " valueReference=\"" << valueReference << '"';
    // Leaving the attribute out and writing it empty mean different things in FMI: without it the
    // unknown may depend on every known, while an empty list says it depends on none. A null
    // pointer or a list that is not stated must therefore not end up as an empty attribute.
    if (knowns != nullptr && knowns->stated) {
        // Sorts a copy, since the model's table is constant. Knowns listed as 7, 2, 4 come out as
        // "2 4 7", whatever order the table has.
        std::vector<int> known(knowns->list().begin(), knowns->list().end());
        std::sort(known.begin(), known.end());
        xml << " dependencies=\"";
        for (std::size_t i = 0; i < known.size(); ++i) xml << (i == 0 ? "" : " ") << known[i];
        xml << '"';
    }
    xml << "/>\n";
}

// The groups must keep this order, outputs, state derivatives, initial unknowns, event indicators,
// because the schema fixes it.
void WriteStructure(std::ostringstream& xml, const Model& model, const std::vector<Row>& rows,
                    const std::vector<EventIndicatorRow>& indicators) {
    xml << "  <ModelStructure>\n";
    for (const Row& row : rows) {
        if (row.causality == Causality::output) {
            WriteUnknown(xml, "Output", row.valueReference, KnownsAtRunTime(model, row.valueReference));
        }
    }
    // Listed in the runtime's state order: the host's state vector follows this list.
    for (int ref : model.constants.derivativeRefs) {
        WriteUnknown(xml, "ContinuousStateDerivative", ref, KnownsAtRunTime(model, ref));
    }
    for (const Row& row : rows) {
        // A variable can appear here and among the outputs or derivatives as well. Its
        // dependencies may differ during initialization, hence the lookup of the initial ones in
        // place of those at run time.
        if (IsInitialUnknown(model, row)) {
            WriteUnknown(xml, "InitialUnknown", row.valueReference, KnownsInitially(model, row.valueReference));
        }
    }
    // In the order of fmi3GetEventIndicators.
    for (const EventIndicatorRow& indicator : indicators) {
        // The null pointer leaves the dependencies unstated, so an importer has to assume that an
        // indicator may depend on every known.
        WriteUnknown(xml, "EventIndicator", indicator.valueReference, nullptr);
    }
    xml << "  </ModelStructure>\n";
}

}  // namespace

std::string RenderFmi3ModelDescription(const Model& model) {
    const std::vector<Row> rows = Rows(model);
    const std::vector<EventIndicatorRow> indicators = EventIndicators(model);
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The model's GUID doubles as the instantiation token, which the importer hands back when it
    // instantiates the library.
    xml << "<fmiModelDescription fmiVersion=\"3.0\" modelName=\"" << Escaped(model.modelName)
        << "\" instantiationToken=\"" << Escaped(model.guid) << "\" description=\"" << Escaped(model.description)
        << "\" generationTool=\"Corvane model description writer\">\n";

    const char* commonFlags = " canGetAndSetFMUState=\"true\" canSerializeFMUState=\"true\"";
    // A Model record has one kind, so exactly one interface element is written, and the importer
    // sees only the interface that the library implements.
    if (model.kind == FmiKind::ModelExchange) {
        xml << "  <ModelExchange modelIdentifier=\"" << Escaped(model.modelIdentifier) << '"' << commonFlags
            << " needsCompletedIntegratorStep=\"true\"/>\n";
    } else {
        // Each communication step runs as many Euler sub-steps as it needs and
        // ends at its communication point: no event mode, no early return.
        xml << "  <CoSimulation modelIdentifier=\"" << Escaped(model.modelIdentifier) << '"' << commonFlags
            << " canHandleVariableCommunicationStepSize=\"true\" maxOutputDerivativeOrder=\"0\""
               " hasEventMode=\"false\" mightReturnEarlyFromDoStep=\"false\""
               " canReturnEarlyAfterIntermediateUpdate=\"false\"/>\n";
    }

    // Throws std::invalid_argument for a unit that the unit table lacks, and writes nothing when
    // no row has a unit.
    WriteUnits(xml, rows);

    // The categories the FMI 3.0 face sends under, in the order of their bits.
    const char* const categoryDescriptions[] = {
        "Calls and values, sent while this category is enabled",
        "Messages accompanying an fmi3Warning",
        "Messages accompanying an fmi3Discard",
        "Messages accompanying an fmi3Error",
        "Messages accompanying an fmi3Fatal",
        "Events: Event Mode entered, the discrete states updated, a stop the model requests",
    };
    // Names and descriptions are paired by index alone. A category added on one side only stops
    // the build here, but two entries swapped on one side would still compile, so both arrays have
    // to be changed together.
    static_assert(std::size(categoryDescriptions) == std::size(fmi3::kCategoryNames));
    xml << "  <LogCategories>\n";
    for (std::size_t i = 0; i < std::size(fmi3::kCategoryNames); ++i) {
        xml << "    <Category name=\"" << fmi3::kCategoryNames[i].name << "\" description=\""
            << categoryDescriptions[i] << "\"/>\n";
    }
    xml << "  </LogCategories>\n";

    const DefaultExperiment& experiment = model.defaultExperiment;
    xml << "  <DefaultExperiment startTime=\"" << Number(experiment.startTime) << "\" stopTime=\""
        << Number(experiment.stopTime) << '"';
    // Zero or less stands for a value the model does not state, for the tolerance and the step
    // size alike.
    if (experiment.tolerance > 0.0) xml << " tolerance=\"" << Number(experiment.tolerance) << '"';
    if (experiment.stepSize > 0.0) xml << " stepSize=\"" << Number(experiment.stepSize) << '"';
    xml << "/>\n";

    WriteVariables(xml, model, rows, indicators);
    WriteStructure(xml, model, rows, indicators);
    xml << "</fmiModelDescription>\n";
    return xml.str();
}

}  // namespace corvane::fmu
