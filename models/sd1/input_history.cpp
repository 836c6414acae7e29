#include "models/sd1/sd1.h"

namespace corvane::sd1 {

void UpdateInputHistory(double* dv, int historyIndex, int forceShift) {
    using me::velocity;
    using me::acceleration;
    double* history = dv + historyIndex;
    const double T = dv[0];
    const double V = dv[velocity];
    if (forceShift == 0) {
        const double dL = T - history[lastTime];
        if (dL > 0) {  // a NaN fails too: no estimate
            const double rL = 1.0 / dL;
            if (history[lastTime] - history[previousTime] > 0) {
                // Derivative at T of the quadratic through the two samples and (T, V).
                const double dP = T - history[previousTime];
                const double rP = 1.0 / dP;
                const double rQ = 1.0 / (history[previousTime] - history[lastTime]);
                dv[acceleration] = (rL + rP) * V +
                                        rQ * ((dP * rL) * history[lastValue] - (dL * rP) * history[previousValue]);
            } else {
                dv[acceleration] = rL * (V - history[lastValue]);
            }
        }
    }
    // The newest sample keeps its place until time has moved on by more than 1e-10.
    if (forceShift != 0 || T - history[lastTime] > 1e-10) {
        history[previousTime] = history[lastTime];
        history[lastTime] = T;
        history[previousValue] = history[lastValue];
        history[lastValue] = V;
    }
}

}  // namespace corvane::sd1
