#include "simulator/session.h"
#include "simulator/validate.h"

namespace corvane::sim {

void Simulate(const SimulationOptions& options) {
    // Before the library is loaded (loading runs its code); runs of an FMU
    // loaded earlier do not repeat the check.
    CheckBeforeSimulating(options.fmu, options.strict);
    LoadedFmu loaded(options.fmu, options.interface);
    Simulate(options, loaded);
}

void Simulate(const SimulationOptions& options, LoadedFmu& loaded) {
    Session session(options, loaded);
    const double from = session.Initialize();
    if (session.kind() == host::Interface::ModelExchange) {
        RunModelExchange(session, from);
    } else {
        RunCoSimulation(session, from);
    }
    session.Finish();
}

}  // namespace corvane::sim
