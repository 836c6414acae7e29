// Build tool: writes the modelDescription.xml of the library named by its
// model identifier, for packing into that library's .fmu; --sources when the
// archive carries the library's sources.
#include <iostream>
#include <string_view>

#include "fmu/deliverable_models.h"
#include "fmu/model_description_writer.h"

int main(int argc, char** argv) {
    const bool listsSources = argc == 4 && std::string_view(argv[3]) == "--sources";
    if (argc != 3 && !listsSources) {
        std::cerr << "usage: " << argv[0] << " <modelIdentifier> <output file> [--sources]\n";
        return 2;
    }
    return corvane::fmu::WriteDeliverableFile(argv[0], argv[1], argv[2], [&](const corvane::Model& model) {
        return corvane::fmu::RenderModelDescription(model, listsSources);
    });
}
