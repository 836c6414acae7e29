#include "models/model.h"

#include "runtime/status.h"

namespace corvane {

void EvaluateModel(const ModelConstants& constants, const ModelRoutines& routines, double* dataVector, int skip,
                   ModelStatus& status) {
    if (skip != 0) return;
    routines.derivatives(dataVector[0], dataVector);
    // Only the first derivative is tested: it is the one every model divides into.
    if (!IsFinite(dataVector[constants.derivativeRefs[0]])) {
        ModelError(status, dataVector[0], 0, "index-1 and derivative evaluation failure");
        return;
    }
    if (routines.outputs != nullptr) routines.outputs(dataVector);
}

}  // namespace corvane
