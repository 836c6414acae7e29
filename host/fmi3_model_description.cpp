/*
 * Turns an FMI 3.0 modelDescription.xml into a plain Fmi3ModelDescription with libxml2. The whole
 * tree is parsed first, the root's version and token are checked, and one pass over the root's
 * direct children then fills in the rest. The two deleters hand libxml2's memory to unique_ptr, so
 * a throw at a failed check still frees the tree and the attribute text.
 */
#include "host/fmi3_model_description.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <stdexcept>
#include <string_view>

#include "host/model_description.h"

namespace corvane::host {
namespace {

struct DocumentFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
struct TextFree {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

// The type is tested first because a child list also holds text and comment nodes, such as the
// white space between elements.
bool Is(const xmlNode* node, std::string_view name) {
    return node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name);
}

// xmlGetProp returns a copy that the caller must free, so the text is copied out and the original
// released on return. An absent attribute gives nullopt, an empty one an empty string.
std::optional<std::string> Attribute(const xmlNode* node, const char* name) {
    std::unique_ptr<xmlChar, TextFree> value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
    if (!value) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(value.get()));
}

}  // namespace

Fmi3ModelDescription ReadFmi3ModelDescription(const std::filesystem::path& path) {
    const auto fail = [&](const std::string& what) {
        return std::runtime_error("model description " + path.string() + ": " + what);
    };
    // NONET keeps the parser off the network; the other two flags silence libxml2's own messages,
    // since the exception below reports the failure.
    std::unique_ptr<xmlDoc, DocumentFree> document(
        xmlReadFile(path.string().c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!document) throw fail("not well-formed XML");
    const xmlNode* root = xmlDocGetRootElement(document.get());
    if (root == nullptr || !Is(root, "fmiModelDescription")) throw fail("no <fmiModelDescription>");
    if (Attribute(root, "fmiVersion").value_or("") != "3.0") throw fail("fmiVersion is not 3.0");
    Fmi3ModelDescription description;
    description.modelName = Attribute(root, "modelName").value_or("");
    const std::optional<std::string> token = Attribute(root, "instantiationToken");
    if (!token) throw fail("no instantiationToken");
    description.instantiationToken = *token;
    // An absent attribute stays nullopt, but one that ParseNumber rejects ends the read, so a
    // garbled stopTime is not taken for a missing one.
    const auto number = [&](const xmlNode* node, const char* name) -> std::optional<double> {
        const std::optional<std::string> text = Attribute(node, name);
        if (!text) return std::nullopt;
        const std::optional<double> value = ParseNumber(*text);
        if (!value) throw fail(std::string("bad number for ") + name);
        return value;
    };
    // Set by the first interface element. A CoSimulation after a ModelExchange then matches no
    // branch and is passed over.
    bool typed = false;
    for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
        if (!typed && (Is(node, "ModelExchange") || Is(node, "CoSimulation"))) {
            typed = true;
            description.kind = Is(node, "ModelExchange") ? Interface::ModelExchange : Interface::CoSimulation;
            description.modelIdentifier = Attribute(node, "modelIdentifier").value_or("");
        } else if (Is(node, "DefaultExperiment")) {
            description.startTime = number(node, "startTime");
            description.stopTime = number(node, "stopTime");
            description.stepSize = number(node, "stepSize");
        } else if (Is(node, "ModelVariables")) {
            for (const xmlNode* variable = node->children; variable != nullptr; variable = variable->next) {
                if (!Is(variable, "Float64")) continue;
                const std::optional<std::string> reference = Attribute(variable, "valueReference");
                if (!reference) throw fail("a Float64 variable lacks its valueReference");
                description.float64Variables.push_back({Attribute(variable, "name").value_or(""),
                                                        static_cast<unsigned>(std::stoul(*reference)),
                                                        Attribute(variable, "causality").value_or("local")});
            }
        } else if (Is(node, "ModelStructure")) {
            for (const xmlNode* unknown = node->children; unknown != nullptr; unknown = unknown->next) {
                if (Is(unknown, "ContinuousStateDerivative")) ++description.numStates;
                if (Is(unknown, "EventIndicator")) ++description.numEventIndicators;
            }
        }
    }
    // A missing modelIdentifier was stored as empty text, so one test covers both missing and
    // empty.
    if (!typed || description.modelIdentifier.empty()) throw fail("no interface type with a modelIdentifier");
    return description;
}

}  // namespace corvane::host
