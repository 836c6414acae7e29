#include "simulator/session.h"

namespace corvane::sim {

void Simulate(const SimulationOptions& options) {
    Session session(options);
    const double from = session.Initialize();
    if (session.kind() == host::Interface::ModelExchange) {
        RunModelExchange(session, from);
    } else {
        RunCoSimulation(session, from);
    }
    session.Finish();
}

}  // namespace corvane::sim
