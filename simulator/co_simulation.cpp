// Co-Simulation: the library integrates; the tool steps it from one output
// point to the next, setting the inputs (held over the step) before each step.
#include <algorithm>
#include <cmath>

#include "simulator/session.h"

namespace corvane::sim {
namespace {

// A step the library discarded because the model ended the simulation: it
// says so through fmi2Terminated and keeps the time it reached.
std::optional<double> EndedAt(Session& session, double t) {
    auto& fmu = session.fmu();
    bool terminated = false;
    const fmi2Status asked = fmu.getBooleanStatus(fmi2Terminated, terminated);
    if ((asked != fmi2OK && asked != fmi2Warning) || !terminated) return std::nullopt;
    double reached = t;
    session.Check(fmu.getRealStatus(fmi2LastSuccessfulTime, reached), "fmi2GetRealStatus");
    return reached;
}

}  // namespace

void RunCoSimulation(Session& session, double from) {
    auto& fmu = session.fmu();
    const double start = session.startTime();
    const double stop = session.stopTime();
    const double interval = session.outputInterval();
    // Communication points are computed from their index, not accumulated, so
    // long runs do not drift off the output grid.
    auto point = [&](long index) { return std::min(start + static_cast<double>(index) * interval, stop); };
    long index = static_cast<long>(std::floor((from - start) / interval + 1e-9)) + 1;
    double t = from;
    session.SetMode(FmuMode::StepComplete);
    session.Record(t);
    while (t < stop) {
        const double next = point(index++);
        double step = next - t;
        // The library refuses a step that ends even one rounding error after the stop time.
        while (t + step > stop) step = std::nextafter(step, 0.0);
        session.ApplyInputs(t, true, true);
        const fmi2Status status = fmu.doStep(t, step, true);
        if (status == fmi2Discard) {
            if (const auto ended = EndedAt(session, t)) {
                // The rows up to the last successful time are the run's result.
                if (*ended > t) session.Record(*ended);
                session.ShowLivePackets();
                session.ModelEnded(*ended);
                return;
            }
        }
        session.Check(status, "fmi2DoStep");
        t = next;
        session.Record(t);
        session.ShowLivePackets();
        session.ReportProgress(t);
    }
}

}  // namespace corvane::sim
