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

// fmi2Instantiate through the host's binding. The library reads fmuType as a
// plain integer (any value may come from a C host), so its C++ type differs
// from the binding's in that parameter alone, which the function type check
// of UBSan flags although the two agree in every byte.
[[clang::no_sanitize("function")]] inline fmi2Component Instantiate(const host::Fmi2Api& api, fmi2String name,
                                                                     fmi2Type type, fmi2String guid,
                                                                     const fmi2CallbackFunctions* callbacks) {
    return api.fmi2Instantiate(name, type, guid, "", callbacks, fmi2False, fmi2False);
}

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
