// What our FMI 3.0 host reads from an FMI 3.0 modelDescription.xml to run an
// FMU: its identity, the interface type it offers, the default experiment and
// its Float64 variables. The archive's structure is checked against the FMI
// 3.0 schema by the tests, not here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/library.h"

namespace corvane::host {

struct Fmi3Variable {
    std::string name;
    unsigned valueReference = 0;
    std::string causality;  // as written; "local" when absent
};

struct Fmi3ModelDescription {
    std::string modelName;
    std::string instantiationToken;
    Interface kind = Interface::ModelExchange;  // the first interface type described
    std::string modelIdentifier;
    std::optional<double> startTime;
    std::optional<double> stopTime;
    std::optional<double> stepSize;
    std::size_t numStates = 0;           // <ContinuousStateDerivative> elements
    std::size_t numEventIndicators = 0;  // <EventIndicator> elements
    std::vector<Fmi3Variable> float64Variables;
};

// Throws std::runtime_error naming the file and the fault.
Fmi3ModelDescription ReadFmi3ModelDescription(const std::filesystem::path& path);

}  // namespace corvane::host
