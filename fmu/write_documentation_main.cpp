// Build tool: writes documentation/index.html of the library named by its
// model identifier, with the plot of its reference run (an SVG file) inline.
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fmu/deliverable_models.h"
#include "fmu/documentation_writer.h"

int main(int argc, char** argv) {
    const bool hasSources = argc == 7 && std::string_view(argv[6]) == "--sources";
    if (argc != 6 && !hasSources) {
        std::cerr << "usage: " << argv[0]
                  << " <modelIdentifier> <plot.svg> <result csv name> <input note> <output file> [--sources]\n";
        return 2;
    }
    return corvane::fmu::WriteDeliverableFile(argv[0], argv[1], argv[5], [&](const corvane::Model& model) {
        std::ifstream plotFile(argv[2], std::ios::binary);
        if (!plotFile) throw std::runtime_error(std::string("cannot read ") + argv[2]);
        const std::string plot{std::istreambuf_iterator<char>(plotFile), std::istreambuf_iterator<char>()};
        return corvane::fmu::RenderDocumentation(model, {plot, argv[4], argv[3], hasSources});
    });
}
