// Binds the runtime to the model this deliverable is built with.
#include "models/j1/j1.h"

const corvane::Model& corvane::BoundModel() { return corvane::j1::kCoSimulation; }
