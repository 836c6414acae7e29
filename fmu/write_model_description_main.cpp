// Build tool: writes the modelDescription.xml of the library named by its
// model identifier, for packing into that library's .fmu; with --fmi3, the
// description of its FMI 3.0 variant.
#include <exception>
#include <fstream>
#include <iostream>
#include <string_view>

#include "fmu/fmi3_model_description_writer.h"
#include "fmu/model_description_writer.h"
#include "models/j1/j1.h"
#include "models/sd1/sd1.h"

int main(int argc, char** argv) {
    const bool fmi3 = argc == 4 && std::string_view(argv[1]) == "--fmi3";
    if (argc != 3 && !fmi3) {
        std::cerr << "usage: " << argv[0] << " [--fmi3] <modelIdentifier> <output file>\n";
        return 2;
    }
    if (fmi3) ++argv;
    const corvane::Model* const models[] = {&corvane::j1::kModelExchange, &corvane::j1::kCoSimulation,
                                            &corvane::sd1::kModelExchange, &corvane::sd1::kCoSimulation};
    const std::string_view identifier = argv[1];
    for (const corvane::Model* model : models) {
        if (identifier != model->modelIdentifier) continue;
        try {
            std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
            out << (fmi3 ? corvane::fmu::RenderFmi3ModelDescription(*model) : corvane::fmu::RenderModelDescription(*model));
            out.close();
            if (!out) {
                std::cerr << argv[0] << ": cannot write " << argv[2] << '\n';
                return 1;
            }
            return 0;
        } catch (const std::exception& e) {
            std::cerr << argv[0] << ": " << identifier << ": " << e.what() << '\n';
            return 1;
        }
    }
    std::cerr << argv[0] << ": no library named " << identifier << '\n';
    return 2;
}
