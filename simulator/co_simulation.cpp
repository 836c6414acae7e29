// Co-Simulation: the library integrates; the tool steps it from one output
// point to the next, setting the inputs (held over the step) before each step.
#include <algorithm>
#include <cmath>

#include "simulator/session.h"

namespace corvane::sim {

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
        if (const auto ended = fmu.endedInStep(status, t)) {
            // The rows up to the last successful time are the run's result.
            if (*ended > t) session.Record(*ended);
            session.ShowLivePackets();
            session.ModelEnded(*ended);
            return;
        }
        session.Check(status, host::Call::DoStep);
        t = next;
        session.Record(t);
        session.ShowLivePackets();
        session.ReportProgress(t);
    }
}

}  // namespace corvane::sim
