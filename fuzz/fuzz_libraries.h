// The four libraries as the fuzz targets load them: each bound twice, once
// per FMI kind, so every exported function is reachable whatever kind the
// library is described as. Loaded once, before fuzzing starts, so libFuzzer
// sees the libraries' coverage counters.
#pragma once

#include <string>
#include <vector>

#include "host/library.h"
#include "models/j1/j1.h"
#include "models/sd1/sd1.h"

namespace corvane::fuzz {

struct LoadedLibrary {
    const Model* model;
    host::FmuLibrary modelExchange;
    host::FmuLibrary coSimulation;

    // The functions both kinds share, and those of each kind.
    const host::Fmi2Api& api() const { return modelExchange.api(); }
    const host::Fmi2Api& me() const { return modelExchange.api(); }
    const host::Fmi2Api& cs() const { return coSimulation.api(); }
};

inline LoadedLibrary Load(const Model& model) {
    const std::string path = std::string(CORVANE_FMU_LIBRARY_DIR) + "/" + model.modelIdentifier + ".so";
    return {&model, host::FmuLibrary(path, host::Interface::ModelExchange),
            host::FmuLibrary(path, host::Interface::CoSimulation)};
}

inline const Model* const kModels[] = {&j1::kModelExchange, &j1::kCoSimulation, &sd1::kModelExchange,
                                       &sd1::kCoSimulation};

inline std::vector<LoadedLibrary> LoadAll() {
    std::vector<LoadedLibrary> libraries;
    for (const Model* model : kModels) libraries.push_back(Load(*model));
    return libraries;
}

}  // namespace corvane::fuzz
