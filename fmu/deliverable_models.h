// The Model record of each deliverable, found by its model identifier, and
// the common body of the build tools that render a file of a library from it.
#pragma once

#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>

#include "models/j1/j1.h"
#include "models/sd1/sd1.h"

namespace corvane::fmu {

// nullptr when no deliverable has that identifier.
inline const Model* FindDeliverableModel(std::string_view identifier) {
    for (const Model* model : {&j1::kModelExchange, &j1::kCoSimulation, &sd1::kModelExchange, &sd1::kCoSimulation}) {
        if (identifier == model->modelIdentifier) return model;
    }
    return nullptr;
}

// Writes render(model of `identifier`) to `path`; the exit status of the tool:
// 0, 1 when rendering or writing fails, 2 for an unknown identifier.
inline int WriteDeliverableFile(const char* program, const char* identifier, const char* path,
                                const std::function<std::string(const Model&)>& render) {
    const Model* model = FindDeliverableModel(identifier);
    if (model == nullptr) {
        std::cerr << program << ": no library named " << identifier << '\n';
        return 2;
    }
    try {
        const std::string text = render(*model);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::cerr << program << ": cannot write " << path << '\n';
            return 1;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << program << ": " << identifier << ": " << e.what() << '\n';
        return 1;
    }
}

}  // namespace corvane::fmu
