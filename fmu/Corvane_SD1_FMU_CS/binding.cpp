// Binds the runtime to the model this deliverable is built with.
#include "models/sd1/sd1.h"

const corvane::Model& corvane::BoundModel() { return corvane::sd1::kCoSimulation; }
