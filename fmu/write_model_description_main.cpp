// Build tool: writes the modelDescription.xml of the library named by its
// model identifier, for packing into that library's .fmu; with --fmi3, the
// description of its FMI 3.0 variant; --sources when the archive carries the
// library's sources.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "fmu/deliverable_models.h"
#include "fmu/fmi3_model_description_writer.h"
#include "fmu/model_description_writer.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const bool fmi3 = !arguments.empty() && arguments.front() == "--fmi3";
    if (fmi3) arguments.erase(arguments.begin());
    const bool listsSources = arguments.size() == 3 && arguments.back() == "--sources";
    if (listsSources) arguments.pop_back();
    if (arguments.size() != 2 || (fmi3 && listsSources)) {
        std::cerr << "usage: " << argv[0] << " [--fmi3] <modelIdentifier> <output file> [--sources]\n";
        return 2;
    }
    const std::string identifier(arguments[0]);
    const std::string output(arguments[1]);
    return corvane::fmu::WriteDeliverableFile(argv[0], identifier.c_str(), output.c_str(),
                                              [&](const corvane::Model& model) {
                                                  return fmi3 ? corvane::fmu::RenderFmi3ModelDescription(model)
                                                              : corvane::fmu::RenderModelDescription(model, listsSources);
                                              });
}
