#include "simulator/session.h"

namespace corvane::sim {

void Simulate(const SimulationOptions& options) {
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
