/*
 * Builds one self-contained HTML page as a string from a Model record and the results of a
 * reference run. RenderDocumentation computes the variable rows once, writes the head and the
 * model table itself, then passes one string stream through the section writers, so the order of
 * those calls is the order of the page. The record sizes and packet lengths in the text are
 * computed from the model's constants and the slot names are looked up in the shared rows, so both
 * follow the model table. Names and descriptions pass through Escaped on their way into the
 * markup, while the plot goes in as markup. An exception from a helper discards the stream, so a
 * caller gets a whole page or none.
 */
#include "fmu/documentation_writer.h"

#include <sstream>
#include <stdexcept>
#include <vector>

#include "fmu/model_description_writer.h"

namespace corvane::fmu {
namespace {

// Printed and on screen alike: no script, no external resource.
constexpr const char* kStyle = R"(body { font-family: sans-serif; max-width: 62em; margin: 2em auto; padding: 0 1em;
       line-height: 1.45; color: #1b1f23; }
h1 { font-size: 1.6em; margin-bottom: 0.2em; }
h2 { font-size: 1.25em; margin-top: 1.8em; border-bottom: 1px solid #d0d7de; padding-bottom: 0.2em; }
table { border-collapse: collapse; margin: 0.8em 0; font-size: 0.92em; }
th, td { border: 1px solid #d0d7de; padding: 0.3em 0.6em; text-align: left; vertical-align: top; }
th { background: #f3f5f7; }
td.number { text-align: right; font-family: monospace; }
code, pre { font-family: monospace; background: #f3f5f7; }
pre { padding: 0.8em; overflow-x: auto; }
.subtitle { color: #57606a; margin-top: 0; }
figure { margin: 1em 0; }
figure svg { width: 100%; height: auto; }
)";

// Tests for Model Exchange alone, so any other kind reads as Co-Simulation; the section writers
// below split the kinds the same way.
std::string KindName(const Model& model) {
    return model.kind == FmiKind::ModelExchange ? "Model Exchange" : "Co-Simulation";
}

// The SVG element of a whole SVG document: the XML declaration and DOCTYPE
// have no place inside HTML.
std::string_view SvgElement(std::string_view document) {
    // The first opening tag and the last closing tag are taken, so SVG elements nested inside the
    // plot stay within the cut.
    const auto start = document.find("<svg");
    const auto end = document.rfind("</svg>");
    // The last test rejects a text whose closing tag stands before its opening one. The positions
    // are unsigned, so without it the length computed below could wrap round to a huge number.
    if (start == std::string_view::npos || end == std::string_view::npos || end < start) {
        throw std::invalid_argument("the plot is not an SVG document");
    }
    // The 6 is the length of the closing tag, which belongs to the element. With start 40 and end
    // 100 the view covers 66 characters, 40 to 105. It points into the caller's document and
    // copies nothing, so that text must outlive it.
    return document.substr(start, end + 6 - start);
}

// The variable of a value reference, or its slot number when none is named.
std::string NameOf(const std::vector<Row>& rows, int valueReference) {
    // FMI 2.0 numbers the variables of each base type separately, so a String row may carry the
    // same number as a Real slot and must not match here. If several Real rows share a slot, the
    // first in table order gives the name.
    for (const Row& row : rows) {
        if (row.type == Type::Real && row.valueReference == valueReference) return row.name;
    }
    // A slot without a row still takes its eight bytes in a record, so it is listed under its
    // number; skipping it would shift every later position for a reader who counts along the list.
    return "slot " + std::to_string(valueReference);
}

// Covers the slots from first up to but not including first + count: first 1 and count 3 give
// slots 1, 2 and 3, separated by commas. A count of zero gives an empty string.
std::string SlotList(const std::vector<Row>& rows, int first, int count) {
    std::string text;
    // The inner parentheses make a std::string of the code element first, so that the separator, a
    // plain character pointer, can be put in front of it.
    for (int r = first; r < first + count; ++r) text += (r == first ? "" : ", ") + ("<code>" + Escaped(NameOf(rows, r)) + "</code>");
    return text;
}

// Keeps the order of Rows: the model's own variables as its table lists them, then the sample step
// and the result file name that Rows appends.
void WriteVariables(std::ostringstream& html, const std::vector<Row>& rows) {
    html << "<h2 id=\"variables\">Variables</h2>\n"
            "<table id=\"variable-table\">\n<thead><tr><th>Name</th><th>Value reference</th><th>Causality</th>"
            "<th>Variability</th><th>Unit</th><th>Start</th><th>Description</th></tr></thead>\n<tbody>\n";
    // The String row is marked beside its number because that number does not index the same slots
    // as the Real ones. A missing unit is a null pointer and a missing start an empty optional;
    // both become an empty cell, so the columns stay aligned.
    for (const Row& row : rows) {
        html << "<tr><td><code>" << Escaped(row.name) << "</code></td><td class=\"number\">" << row.valueReference
             << (row.type == Type::String ? " (String)" : "") << "</td><td>" << Text(row.causality) << "</td><td>"
             << Text(row.variability) << "</td><td>" << (row.unit != nullptr ? Escaped(row.unit) : "") << "</td><td"
             << (row.type == Type::Real ? " class=\"number\"" : "") << ">" << (row.start ? Escaped(*row.start) : "")
             << "</td><td>" << Escaped(row.description) << "</td></tr>\n";
    }
    html << "</tbody>\n</table>\n";
}

// Needs a valid plot even when the experiment's numbers are all that changed, since the figure is
// part of this section.
void WriteExperiment(std::ostringstream& html, const Model& model, const DocumentationInputs& inputs) {
    const DefaultExperiment& experiment = model.defaultExperiment;
    html << "<h2 id=\"experiment\">Default experiment</h2>\n<table>\n"
         << "<tr><th>Start time</th><td class=\"number\">" << Number(experiment.startTime) << " s</td></tr>\n"
         << "<tr><th>Stop time</th><td class=\"number\">" << Number(experiment.stopTime) << " s</td></tr>\n";
    // Zero or a negative number means the model states no tolerance, and the row is left out. The
    // step size below follows the same rule, while start and stop time are written even when they
    // are zero.
    if (experiment.tolerance > 0.0) {
        html << "<tr><th>Tolerance</th><td class=\"number\">" << Number(experiment.tolerance) << "</td></tr>\n";
    }
    if (experiment.stepSize > 0.0) {
        html << "<tr><th>Step size</th><td class=\"number\">" << Number(experiment.stepSize) << " s</td></tr>\n";
    }
    // SvgElement throws from the middle of this chain when the plot is unusable. The text streamed
    // so far is lost with the caller's local stream, so no partial page gets out. The run note and
    // the file name are escaped as plain text, so markup in them would show literally.
    html << "</table>\n<p>The plot shows the outputs of the default experiment as the reference run computes them; "
         << Escaped(inputs.runNote) << ". Its values, one row per output point, are in <code>extra/org.fmi-standard.fmi-ls-ref/"
         << Escaped(inputs.resultCsv) << "</code> of this archive.</p>\n<figure>\n"
         << SvgElement(inputs.plotSvg) << "\n<figcaption>Outputs of the default experiment.</figcaption>\n</figure>\n";
}

// The prose and the Python sample describe the file layout by hand, with only the sizes and names
// computed. A change to what the runtime writes has to be repeated here, in the list and in the
// sample alike.
void WriteResultFile(std::ostringstream& html, const Model& model, const std::vector<Row>& rows) {
    const ModelConstants& k = model.constants;
    // One double for the time and one for each streamed variable: with 10 variables, 8 * (1 + 10)
    // = 88 bytes.
    const int sample = 8 * (1 + k.numVariables);
    // The two header doubles and the parameter record come before the first sample: with 5
    // parameters, 8 * (2 + 5) = 56 bytes. The Python sample starts at the same place, counted in
    // doubles, with 2 + np_.
    const int firstSample = 8 * (2 + k.numParameters);
    // The list follows the byte order of the file. The time is named in words and the slots from 1
    // on by SlotList. In the Python sample np_ has its underscore because np is already NumPy, and
    // less-than signs are entities because the text sits inside HTML. Its loop runs only while a
    // whole record of 1 + nv doubles remains, so a sample cut off at the end of the file is left
    // out, and it stops at the failure marker before taking the message for samples.
    html << "<h2 id=\"result-file\">Binary result file</h2>\n"
         << "<p>Set <code>" << kResultFileVariableName << "</code> to a file name before <code>fmi2SetupExperiment</code> "
            "and that call creates the file (<code>DISABLED</code>, the start value, writes none). The file holds "
            "nothing but little-endian IEEE 754 doubles, eight bytes each, in this order:</p>\n<ol>\n"
         << "<li>Header: <code>nv = " << k.numVariables << "</code> and <code>np = " << k.numParameters
         << "</code>, as doubles.</li>\n<li>Parameter record (" << k.numParameters << " doubles): "
         << SlotList(rows, k.firstParameter(), k.numParameters) << ", as they are after initialization.</li>\n"
         << "<li>Sample records from byte " << firstSample << " on, " << sample << " bytes each: the time, then "
         << SlotList(rows, 1, k.numVariables) << ". "
         << (model.kind == FmiKind::ModelExchange
                 ? "One at the end of initialization, then one per completed integrator step once <code>minSampleStep</code> of model time has passed."
                 : "One at the end of initialization, then one per successful <code>fmi2DoStep</code>.")
         << "</li>\n<li>Only after a model failure: the marker <code>-1e10</code>, each byte of the message as a "
            "double, then <code>0</code>. A reader tells it from a sample by its first value.</li>\n</ol>\n"
         << "<p>The file is complete once <code>fmi2Terminate</code> (or a failure) closes it. Reading it with "
            "Python and NumPy:</p>\n<pre>import numpy as np\nd = np.fromfile(\"result.bin\", dtype=\"&lt;f8\")\n"
            "nv, np_ = int(d[0]), int(d[1])\nparameters = d[2:2 + np_]\nsamples, i = [], 2 + np_\n"
            "while i + 1 + nv &lt;= len(d) and d[i] != -1e10:  # -1e10 starts a failure message\n"
            "    samples.append(d[i:i + 1 + nv])\n    i += 1 + nv\n"
            "samples = np.array(samples)  # one row per sample: time, then the streamed variables</pre>\n";
}

// Lengths here count doubles, not bytes: with 10 variables and 5 parameters a header has 7 and a
// sample 11. A sample packet holds the same values as a sample record of the file, but a failure
// message differs: the file spends a double on each byte, a packet puts eight bytes into one. The
// L / 8 in the table is a whole-number division. A text of 20 bytes gives 2 + 2 = 4 doubles, the
// marker and 24 bytes for the text with its terminating zero.
void WriteLiveChannel(std::ostringstream& html, const Model& model) {
    const ModelConstants& k = model.constants;
    html << "<h2 id=\"live-channel\">Live data channel</h2>\n"
         << "<p>Besides the FMI functions the library exports <code>fmi2Status getCorvaneVideoDataLength(fmi2Component, "
            "int* length)</code> and <code>fmi2Status getCorvaneVideoData(fmi2Component, double* data)</code>. The "
            "instance keeps one pending packet: ask for its length in doubles, pass a buffer at least that long to "
            "fetch it, which clears it. A newer packet replaces one not fetched; with none pending the length is 0 "
            "(<code>fmi2Warning</code>) and the fetch answers <code>fmi2Error</code>.</p>\n<table>\n"
         << "<tr><th>Packet</th><th>Sent by</th><th>Length</th><th>Contents</th></tr>\n"
         << "<tr><td>header</td><td><code>fmi2EnterInitializationMode</code></td><td class=\"number\">"
         << 2 + k.numParameters << "</td><td><code>nv</code>, <code>np</code>, then the parameters</td></tr>\n"
         << "<tr><td>sample</td><td>end of initialization, then "
         << (model.kind == FmiKind::ModelExchange ? "completed integrator steps, thinned by <code>minSampleStep</code>"
                                                  : "each successful <code>fmi2DoStep</code>")
         << "</td><td class=\"number\">" << 1 + k.numVariables
         << "</td><td>the time and the streamed variables, as in the result file</td></tr>\n"
         << "<tr><td>message</td><td>a model failure</td><td class=\"number\">L / 8 + 2</td><td><code>-1e10</code>, "
            "then the text's bytes with its terminating zero, eight to a double</td></tr>\n</table>\n"
         << "<p>A host polls after each step: <code>getCorvaneVideoDataLength(c, &amp;n)</code>; when <code>n &gt; 0</code>, "
            "<code>getCorvaneVideoData(c, buffer)</code> and tell the packet by its first value and length.</p>\n";
}

void WriteSources(std::ostringstream& html, const Model& model) {
    // The same identifier names the source file and the built library, because an importer finds
    // the library in its platform folder by the model identifier.
    const std::string id = Escaped(model.modelIdentifier);
    // The commands differ by compiler but keep the same floating-point rule: contraction is
    // switched off by flag for GCC and Clang, and MSVC gets /fp:precise. Hidden visibility keeps
    // symbols not marked for export out of the Linux and macOS libraries, and -static spares the
    // MinGW library a dependence on the compiler's runtime DLLs.
    html << "<h2 id=\"sources\">Building from the sources</h2>\n"
         << "<p><code>sources/" << id << ".cpp</code> includes everything else in <code>sources/</code>; compile it "
            "alone with a C++20 compiler, from the folder that holds <code>sources/</code>:</p>\n<pre>"
         << "# Linux (binaries/linux64, binaries/aarch64-linux)\n"
         << "g++ -std=c++20 -O2 -shared -fPIC -fvisibility=hidden -ffp-contract=off -I sources sources/" << id
         << ".cpp -o " << id << ".so\n"
         << "# macOS (binaries/darwin64; Apple silicon: aarch64-darwin)\n"
         << "clang++ -std=c++20 -O2 -dynamiclib -fvisibility=hidden -ffp-contract=off -I sources sources/" << id
         << ".cpp -o " << id << ".dylib\n"
         << "# Windows, MSVC (binaries/win64)\n"
         << "cl /std:c++20 /O2 /LD /fp:precise /I sources sources\\" << id << ".cpp /Fe:" << id << ".dll\n"
         << "# Windows, MinGW-w64 (binaries/win64)\n"
         << "x86_64-w64-mingw32-g++ -std=c++20 -O2 -shared -ffp-contract=off -static -I sources sources/" << id
         << ".cpp -o " << id << ".dll</pre>\n"
         << "<p>Floating-point contraction stays off so that every platform computes the same last bit.</p>\n";
}

}  // namespace

// Reads nothing but its two arguments and touches no file; the caller stores the text.
std::string RenderDocumentation(const Model& model, const DocumentationInputs& inputs) {
    // Computed before any output, and a value reference outside the DataVector throws
    // std::logic_error here. The sections share this one list, so the table and the slot names of
    // the result file agree.
    const std::vector<Row> rows = Rows(model);
    const std::string title = std::string(model.modelIdentifier);
    std::ostringstream html;
    // Escaped passes bytes other than the five markup characters through unchanged, so the model's
    // texts have to be UTF-8 to suit the charset declared here.
    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" << Escaped(title)
         << "</title>\n<style>\n" << kStyle << "</style>\n</head>\n<body>\n"
         << "<h1>" << Escaped(title) << "</h1>\n<p class=\"subtitle\">" << Escaped(model.description) << "</p>\n"
         << "<h2 id=\"model\">The model</h2>\n<table>\n"
         << "<tr><th>Model</th><td>" << Escaped(model.modelName) << "</td></tr>\n"
         << "<tr><th>FMI kind</th><td>" << KindName(model) << " (FMI 2.0)</td></tr>\n"
         << "<tr><th>Model identifier</th><td><code>" << Escaped(model.modelIdentifier) << "</code></td></tr>\n"
         << "<tr><th>GUID</th><td><code>" << Escaped(model.guid) << "</code></td></tr>\n"
         << "<tr><th>States, event indicators</th><td>" << model.constants.numStates << ", "
         << model.constants.numEventIndicators << "</td></tr>\n</table>\n"
         << "<p>" << (model.kind == FmiKind::ModelExchange
                          ? "The importer integrates the model's states and handles its events; the library "
                            "evaluates derivatives, outputs and event indicators."
                          : "The library advances the model itself on each <code>fmi2DoStep</code>, in explicit "
                            "Euler sub-steps.")
         << " Each platform's library is in <code>binaries/&lt;platform&gt;/</code>.</p>\n";
    WriteVariables(html, rows);
    WriteExperiment(html, model, inputs);
    WriteResultFile(html, model, rows);
    WriteLiveChannel(html, model);
    // Build commands would mislead in an archive without sources, so this section depends on what
    // the caller says the archive holds.
    if (inputs.hasSources) WriteSources(html, model);
    html << "</body>\n</html>\n";
    return html.str();
}

}  // namespace corvane::fmu
