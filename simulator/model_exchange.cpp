// Model Exchange: the host integrates. CVODE (BDF or Adams) with root finding
// on the event indicators, or fixed-step explicit Euler that detects events by
// a sign change of an indicator between two steps. Both follow the event
// iteration (fmi2NewDiscreteStates, fmi3UpdateDiscreteStates) at
// initialization, at state and time events and at jumps of the input table.
#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <span>

#include "host/me_driver.h"
#include "simulator/csv.h"
#include "simulator/session.h"

namespace corvane::sim {
namespace {

class ModelExchangeRun {
public:
    ModelExchangeRun(Session& session, double from)
        : session_(session),
          fmu_(session.fmu()),
          states_(session.description().stateCount()),
          indicators_(session.description().numberOfEventIndicators),
          time_(from) {
        const double elapsed = (from - session.startTime()) / session.outputInterval();
        outputIndex_ = static_cast<long>(std::floor(elapsed + 1e-9)) + 1;
        UpdateNextOutput();
    }

    std::size_t stateCount() const { return states_.size(); }
    std::size_t indicatorCount() const { return indicators_.size(); }
    double time() const { return time_; }
    std::span<double> states() { return states_; }

    // The event iteration after initialization and the switch to continuous
    // time; a state restored in continuous-time mode resumes there, with the
    // time event the saving run was told of. Returns false when the model asked to stop.
    bool Start() {
        const auto* restored = session_.restored();
        if (restored != nullptr && restored->mode == FmuMode::ContinuousTime) {
            if (restored->nextEventTime) {
                eventInfo_.nextEventTimeDefined = fmi2True;
                eventInfo_.nextEventTime = *restored->nextEventTime;
            }
            // An FMI 3.0 FMU leaves initialization in event mode whatever
            // state it then takes: the host moves it on to continuous time.
            if (fmu_.fmi3()) session_.Check(fmu_.enterContinuousTimeMode(), host::Call::EnterContinuousTimeMode);
        } else {
            if (!EventIteration()) {
                session_.Record(time_);
                session_.ModelEnded(time_);
                return false;
            }
            session_.Check(fmu_.enterContinuousTimeMode(), host::Call::EnterContinuousTimeMode);
        }
        EnteredContinuousTime();
        if (!states_.empty()) session_.Check(fmu_.getContinuousStates(states_), host::Call::GetContinuousStates);
        session_.Record(time_);
        return true;
    }

    // Where the next integration leg must end: the next output point, the
    // next time event, the next jump of the inputs, or the stop time.
    double SegmentEnd() const {
        double end = session_.stopTime();
        if (eventInfo_.nextEventTimeDefined != fmi2False && eventInfo_.nextEventTime > time_) {
            end = std::min(end, eventInfo_.nextEventTime);
        }
        if (const auto* inputs = session_.inputs()) {
            if (auto change = inputs->nextEventAfter(time_)) end = std::min(end, *change);
        }
        return end;
    }
    double NextOutput() const { return nextOutput_; }

    // Brings the model to (t, x) in continuous-time mode, where only the
    // continuous inputs may change.
    void SetPoint(double t, std::span<const double> x, bool afterJump) {
        session_.Check(fmu_.setTime(t), host::Call::SetTime);
        session_.ApplyInputs(t, afterJump, false);
        if (!states_.empty()) session_.Check(fmu_.setContinuousStates(x), host::Call::SetContinuousStates);
    }

    enum class Outcome { Continue, Restart, Stop };

    // An accepted step ended at t with states x; `stateEvent` when an indicator
    // changed sign. Restart means the states changed and were re-read.
    Outcome Accept(double t, std::span<const double> x, bool stateEvent) {
        time_ = t;
        std::copy(x.begin(), x.end(), states_.begin());
        SetPoint(t, states_, false);
        bool enterEventMode = false;
        bool terminate = false;
        session_.Check(fmu_.completedIntegratorStep(true, enterEventMode, terminate), host::Call::CompletedIntegratorStep);
        bool recorded = false;
        if (t >= nextOutput_ || terminate) {
            session_.Record(t);
            recorded = true;
            ++outputIndex_;
            UpdateNextOutput();
        }
        if (terminate) {
            session_.ModelEnded(t);
            return Outcome::Stop;
        }
        const bool timeEvent = eventInfo_.nextEventTimeDefined != fmi2False && t >= eventInfo_.nextEventTime;
        const auto* inputs = session_.inputs();
        // A discrete input changes or an input jumps: the change is made in event mode.
        const bool inputEvent = inputs != nullptr && inputs->eventAt(t);
        Outcome outcome = Outcome::Continue;
        if (stateEvent || timeEvent || inputEvent || enterEventMode) {
            if (!recorded) session_.Record(t);
            if (stateEvent || timeEvent) session_.ReportEvent(t);
            session_.Check(fmu_.enterEventMode(), host::Call::EnterEventMode);
            session_.SetMode(FmuMode::Event);
            if (inputEvent) session_.ApplyInputs(t, true, true);
            if (!EventIteration()) {
                session_.Record(t);
                session_.ModelEnded(t);
                return Outcome::Stop;
            }
            session_.Check(fmu_.enterContinuousTimeMode(), host::Call::EnterContinuousTimeMode);
            EnteredContinuousTime();
            if (!states_.empty()) session_.Check(fmu_.getContinuousStates(states_), host::Call::GetContinuousStates);
            session_.Record(t);
            outcome = Outcome::Restart;
        }
        session_.ShowLivePackets();
        session_.ReportProgress(t);
        return outcome;
    }

private:
    // Returns false when the model asked to stop.
    bool EventIteration() {
        eventInfo_ = {};
        eventInfo_.newDiscreteStatesNeeded = fmi2True;
        while (eventInfo_.newDiscreteStatesNeeded != fmi2False) {
            session_.Check(fmu_.newDiscreteStates(eventInfo_), host::Call::UpdateDiscreteStates);
            if (eventInfo_.terminateSimulation != fmi2False) return false;
        }
        return true;
    }

    // A state saved from here on resumes in continuous-time mode and must
    // know the time event the model announced.
    void EnteredContinuousTime() {
        session_.SetMode(FmuMode::ContinuousTime, eventInfo_.nextEventTimeDefined != fmi2False
                                                      ? std::optional<double>(eventInfo_.nextEventTime)
                                                      : std::nullopt);
    }

    void UpdateNextOutput() {
        nextOutput_ = std::min(session_.startTime() + static_cast<double>(outputIndex_) * session_.outputInterval(),
                               session_.stopTime());
    }

    Session& session_;
    host::Instance& fmu_;
    std::vector<double> states_;
    std::vector<double> indicators_;
    fmi2EventInfo eventInfo_{};
    double time_;
    long outputIndex_ = 1;
    double nextOutput_ = 0.0;

};

// Fixed-step explicit Euler; each leg is cut at output points and segment ends.
void RunEuler(ModelExchangeRun& run, Session& session) {
    auto& fmu = session.fmu();
    const double step = session.options().step.value_or(session.outputInterval());
    std::vector<double> x(run.states().begin(), run.states().end());
    std::vector<double> derivatives(x.size());
    std::vector<double> previous(run.indicatorCount());
    std::vector<double> current(run.indicatorCount());
    auto readIndicators = [&](std::vector<double>& into) {
        if (!into.empty()) session.Check(fmu.getEventIndicators(into), host::Call::GetEventIndicators);
    };
    run.SetPoint(run.time(), x, true);
    readIndicators(previous);
    double t = run.time();
    while (t < session.stopTime()) {
        if (!derivatives.empty()) session.Check(fmu.getDerivatives(derivatives), host::Call::GetDerivatives);
        const double target = std::min(run.NextOutput(), run.SegmentEnd());
        double next = std::min(t + step, target);
        // t gathers rounding while the output points are computed from their
        // index: a step that ends a rounding error short of the point ends on
        // it, rather than leaving a step of 1e-16 and a row a hair after the last.
        if (target - next <= 1e-9 * step) next = target;
        const double h = next - t;
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += h * derivatives[i];
        t = next;
        run.SetPoint(t, x, false);
        readIndicators(current);
        const auto outcome = run.Accept(t, x, host::SignChanged(previous, current));
        if (outcome == ModelExchangeRun::Outcome::Stop) return;
        if (outcome == ModelExchangeRun::Outcome::Restart) {
            x.assign(run.states().begin(), run.states().end());
            run.SetPoint(t, x, true);
            readIndicators(current);
        }
        previous = current;
    }
}

// --- CVODE ---

struct ContextDeleter {
    void operator()(SUNContext context) const { SUNContext_Free(&context); }
};
struct VectorDeleter {
    void operator()(N_Vector vector) const { N_VDestroy(vector); }
};
struct MatrixDeleter {
    void operator()(SUNMatrix matrix) const { SUNMatDestroy(matrix); }
};
struct SolverDeleter {
    void operator()(SUNLinearSolver solver) const { SUNLinSolFree(solver); }
};
struct MemoryDeleter {
    void operator()(void* memory) const { CVodeFree(&memory); }
};

// What the C callbacks reach; exceptions never cross CVODE, they wait here.
struct CallbackData {
    ModelExchangeRun* run;
    Session* session;
    double segmentStart = 0.0;
    std::exception_ptr failure;
    std::string solverMessage;
};

int Derivatives(sunrealtype t, N_Vector y, N_Vector ydot, void* user) {
    auto& data = *static_cast<CallbackData*>(user);
    try {
        auto& run = *data.run;
        if (run.stateCount() == 0) {
            NV_Ith_S(ydot, 0) = 0.0;
            data.session->Check(data.session->fmu().setTime(t), host::Call::SetTime);
            return 0;
        }
        // A stiff or failing model can keep the solver inside one output interval.
        data.session->CheckDeadline(t);
        const std::span<double> x(NV_DATA_S(y), run.stateCount());
        run.SetPoint(t, x, t == data.segmentStart);
        data.session->Check(data.session->fmu().getDerivatives(std::span<double>(NV_DATA_S(ydot), run.stateCount())),
                            host::Call::GetDerivatives);
        return 0;
    } catch (...) {
        data.failure = std::current_exception();
        return -1;
    }
}

int Indicators(sunrealtype t, N_Vector y, sunrealtype* gout, void* user) {
    auto& data = *static_cast<CallbackData*>(user);
    try {
        auto& run = *data.run;
        run.SetPoint(t, std::span<const double>(NV_DATA_S(y), run.stateCount()), t == data.segmentStart);
        data.session->Check(data.session->fmu().getEventIndicators(std::span<double>(gout, run.indicatorCount())),
                            host::Call::GetEventIndicators);
        return 0;
    } catch (...) {
        data.failure = std::current_exception();
        return -1;
    }
}

void SolverMessage(int /*code*/, const char* /*module*/, const char* /*function*/, char* message, void* user) {
    static_cast<CallbackData*>(user)->solverMessage = message != nullptr ? message : "";
}

void Require(bool ok, const char* what) {
    if (!ok) throw ToolError(std::string("CVODE setup failed: ") + what);
}

void RunCvode(ModelExchangeRun& run, Session& session) {
    CallbackData data{&run, &session, run.time(), nullptr, {}};
    SUNContext rawContext = nullptr;
    Require(SUNContext_Create(nullptr, &rawContext) == 0, "SUNContext_Create");
    std::unique_ptr<std::remove_pointer_t<SUNContext>, ContextDeleter> context(rawContext);
    // CVODE needs at least one equation; a model without states gets a constant dummy.
    const auto length = static_cast<sunindextype>(std::max<std::size_t>(run.stateCount(), 1));
    std::unique_ptr<std::remove_pointer_t<N_Vector>, VectorDeleter> y(N_VNew_Serial(length, context.get()));
    std::unique_ptr<std::remove_pointer_t<N_Vector>, VectorDeleter> absolute(N_VNew_Serial(length, context.get()));
    Require(y && absolute, "N_VNew_Serial");
    N_VConst(0.0, y.get());
    std::copy(run.states().begin(), run.states().end(), NV_DATA_S(y.get()));

    const double relative = session.tolerance().value_or(1e-6);
    std::vector<double> nominals(run.stateCount(), 1.0);
    if (!nominals.empty()) session.Check(session.fmu().getNominalsOfContinuousStates(nominals), host::Call::GetNominalsOfContinuousStates);
    N_VConst(relative, absolute.get());
    for (std::size_t i = 0; i < nominals.size(); ++i) NV_Ith_S(absolute.get(), i) = relative * std::abs(nominals[i]);

    const int method = session.options().solver == Solver::Adams ? CV_ADAMS : CV_BDF;
    std::unique_ptr<void, MemoryDeleter> memory(CVodeCreate(method, context.get()));
    Require(memory != nullptr, "CVodeCreate");
    void* cvode = memory.get();
    Require(CVodeSetErrHandlerFn(cvode, SolverMessage, &data) == CV_SUCCESS, "CVodeSetErrHandlerFn");
    Require(CVodeInit(cvode, Derivatives, run.time(), y.get()) == CV_SUCCESS, "CVodeInit");
    Require(CVodeSVtolerances(cvode, relative, absolute.get()) == CV_SUCCESS, "CVodeSVtolerances");
    Require(CVodeSetUserData(cvode, &data) == CV_SUCCESS, "CVodeSetUserData");
    Require(CVodeSetMaxNumSteps(cvode, 1000000) == CV_SUCCESS, "CVodeSetMaxNumSteps");
    if (const auto step = session.options().step) Require(CVodeSetMaxStep(cvode, *step) == CV_SUCCESS, "CVodeSetMaxStep");
    std::unique_ptr<std::remove_pointer_t<SUNMatrix>, MatrixDeleter> matrix(SUNDenseMatrix(length, length, context.get()));
    std::unique_ptr<std::remove_pointer_t<SUNLinearSolver>, SolverDeleter> solver(
        SUNLinSol_Dense(y.get(), matrix.get(), context.get()));
    Require(matrix && solver, "dense linear solver");
    Require(CVodeSetLinearSolver(cvode, solver.get(), matrix.get()) == CVLS_SUCCESS, "CVodeSetLinearSolver");
    if (run.indicatorCount() > 0) {
        Require(CVodeRootInit(cvode, static_cast<int>(run.indicatorCount()), Indicators) == CV_SUCCESS, "CVodeRootInit");
        Require(CVodeSetNoInactiveRootWarn(cvode) == CV_SUCCESS, "CVodeSetNoInactiveRootWarn");
    }

    while (run.time() < session.stopTime()) {
        const double segmentEnd = run.SegmentEnd();
        const double target = std::min(run.NextOutput(), segmentEnd);
        // The solver must neither step across an input jump or time event nor
        // evaluate the model beyond the stop time.
        Require(CVodeSetStopTime(cvode, segmentEnd) == CV_SUCCESS, "CVodeSetStopTime");
        sunrealtype reached = run.time();
        const int flag = CVode(cvode, target, y.get(), &reached, CV_NORMAL);
        if (data.failure) std::rethrow_exception(data.failure);
        if (flag < 0) {
            throw ToolError("CVODE failed at t=" + FormatReal(reached) + ": " +
                            (data.solverMessage.empty() ? CVodeGetReturnFlagName(flag) : data.solverMessage));
        }
        const auto outcome =
            run.Accept(reached, std::span<const double>(NV_DATA_S(y.get()), run.stateCount()), flag == CV_ROOT_RETURN);
        if (outcome == ModelExchangeRun::Outcome::Stop) return;
        data.segmentStart = run.time();
        if (outcome == ModelExchangeRun::Outcome::Restart) {
            std::copy(run.states().begin(), run.states().end(), NV_DATA_S(y.get()));
            Require(CVodeReInit(cvode, run.time(), y.get()) == CV_SUCCESS, "CVodeReInit");
        }
    }
}

}  // namespace

void RunModelExchange(Session& session, double from) {
    ModelExchangeRun run(session, from);
    if (!run.Start()) return;
    if (session.options().solver == Solver::Euler) {
        RunEuler(run, session);
    } else {
        RunCvode(run, session);
    }
}

}  // namespace corvane::sim
