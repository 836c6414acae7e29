#include "simulator/session.h"
#include "simulator/validate.h"

namespace corvane::sim {

RunSummary Simulate(const SimulationOptions& options) {
    // Before the library is loaded (loading runs its code); runs of an FMU
    // loaded earlier do not repeat the check.
    CheckBeforeSimulating(options.fmu, options.strict);
    LoadedFmu loaded(options.fmu, options.interface);
    return Simulate(options, loaded);
}

RunSummary Simulate(const SimulationOptions& options, LoadedFmu& loaded) {
    Session session(options, loaded);
    try {
        const double from = session.Initialize();
        if (session.kind() == host::Interface::ModelExchange) {
            RunModelExchange(session, from);
        } else {
            RunCoSimulation(session, from);
        }
        return session.Finish();
    } catch (const std::exception& error) {
        const auto partial = session.KeepPartialRows();
        if (!partial) throw;
        throw ToolError(std::string(error.what()) + "; the rows computed so far are in " + partial->string());
    }
}

}  // namespace corvane::sim
