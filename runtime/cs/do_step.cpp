// fmi2DoStep: one communication interval, integrated with equal forward-Euler
// sub-steps of at most 0.001, with the model evaluated after every sub-step and
// its discrete update and step hook run at the communication point.
#include <cmath>

#include "runtime/checks.h"
#include "runtime/cs/euler_step.h"
#include "runtime/export.h"
#include "runtime/lifecycle.h"
#include "runtime/logging.h"
#include "runtime/result_file.h"
#include "runtime/routines.h"
#include "runtime/video.h"

using namespace corvane;

namespace {

constexpr double kCountTolerance = 1e-12;  // a step a hair above a multiple of 0.001 needs no extra sub-step

// The failure exits of a step, each with what it reports and leaves behind.
struct FailurePath {
    const char* name;       // reported under this function name
    const char* category;
    fmi2Status reported;
    bool clearsStatus;      // the model status back to 0, or left raised for the next step to see
    fmi2Status returned;
};

constexpr FailurePath kReinitializationFailed{CORVANE_NAME_DoStep, "error", fmi2Error, false, fmi2Error};  // F1
constexpr FailurePath kEulerStepFailed{"EulerStep", "error", fmi2Error, false, fmi2Error};  // F2
constexpr FailurePath kEvaluationFailed{CORVANE_NAME_DoStep, "error", fmi2Discard, true, fmi2Discard};  // F3
constexpr FailurePath kDiscreteUpdateFailed{CORVANE_NAME_DoStep, "error", fmi2Error, true, fmi2Error};  // F4
constexpr FailurePath kTerminationRequested{CORVANE_NAME_DoStep, "warning", fmi2Discard, true, fmi2Discard};  // F5

fmi2Status Fail(ModelInstance& instance, const FailurePath& path) {
    PublishModelFailure(instance);
    instance.callState = Terminated;
    if (path.clearsStatus) instance.status.code = 0;
    if (path.returned == fmi2Error) MarkErrorAnswer(instance);
    LogModelMessage(instance, path.name, path.category, path.reported);
    return path.returned;
}

// The number of sub-steps, or false when it cannot be formed as a 32-bit count.
bool PlanSubSteps(double stepSize, int& count, double& h) {
    const double quotient = (stepSize - kCountTolerance) / kMaxSubStep;
    if (quotient >= 0.0 && quotient < 1.0) {  // one sub-step: the division below would be by 1
        count = 1;
        h = stepSize;
        return true;
    }
    if (stepSize == 0.0) {
        count = 1;
        h = 0.0;
        return true;
    }
    const double whole = std::floor(quotient);
    if (!(whole >= -2147483648.0 && whole < 2147483647.0)) return false;  // NaN fails as well
    count = static_cast<int>(whole) + 1;
    h = stepSize / static_cast<double>(count);
    return true;
}

// After a routine of the step: a failure ends the step along `path` (true),
// a warning is reported and the step goes on (false).
[[gnu::cold]] bool EndsStep(ModelInstance& instance, const FailurePath& path, const char* warnedBy, fmi2Status& result) {
    if (instance.status.code > 0) {
        result = Fail(instance, path);
        return true;
    }
    ReportModelWarning(instance, warnedBy);
    return false;
}

// The step's end at the communication point when the discrete update
// reported anything: a failure, a requested stop or a warning.
[[gnu::cold]] bool DiscreteUpdateEndsStep(ModelInstance& instance, int rc, fmi2Status& result) {
    if (rc < 0 || instance.status.code == 1) {
        result = Fail(instance, kDiscreteUpdateFailed);
        return true;
    }
    if (rc > 0 || instance.status.code == 2) {
        CORVANE_LOG(instance, fmi2OK, CORVANE_EVENT_CATEGORY, CORVANE_NAME_DoStep ": model requested termination at t = %g",
                    instance.dataVector[0]);
        result = Fail(instance, kTerminationRequested);
        return true;
    }
    if (instance.status.code < 0) ReportModelWarning(instance, CORVANE_NAME_DoStep);
    return false;
}

// Inline into fmi2DoStep itself, so that its common road makes no call.
template <bool kTraced>
[[gnu::always_inline]] inline fmi2Status DoStep(ModelInstance& instance, fmi2Real currentCommunicationPoint,
                                                fmi2Real communicationStepSize,
                                                fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
    if constexpr (kTraced) {
        CORVANE_TRACE(instance,
                      CORVANE_NAME_DoStep
                      ": currentCommunicationPoint = %g, communicationStepSize = %g, newStep = fmi2%s",
                      currentCommunicationPoint, communicationStepSize,
                      noSetFMUStatePriorToCurrentPoint != 0 ? "True" : "False");
    }
    if (instance.stopTimeDefined != 0 && currentCommunicationPoint + communicationStepSize > instance.stopTime) {
        instance.callState = Error;
        MarkErrorAnswer(instance);
        return fmi2Error;
    }
    int count = 0;
    double h = 0.0;
    if (!PlanSubSteps(communicationStepSize, count, h)) [[unlikely]] {
        MarkErrorAnswer(instance);
        CORVANE_LOG(instance, fmi2Error, "error",
                    CORVANE_NAME_DoStep ": communicationStepSize = %g cannot be divided into sub-steps of at most %g.",
                    communicationStepSize, kMaxSubStep);
        return fmi2Error;
    }

    const Model& model = BoundModel();
    double* dv = instance.dataVector;
    fmi2Status result = fmi2OK;
    if (instance.tunableParameterChanged != 0) [[unlikely]] {
        model.routines.initialize(dv, instance.eventState, instance.status);
        instance.tunableParameterChanged = 0;
        if (instance.status.code != 0 && EndsStep(instance, kReinitializationFailed, CORVANE_NAME_DoStep, result)) {
            return result;
        }
    }

    dv[0] = currentCommunicationPoint;
    for (int i = 0; i < count; ++i) {
        if (h > 0) {
            EulerStep(instance, h);
            if (instance.status.code != 0 && EndsStep(instance, kEulerStepFailed, "EulerStep", result)) return result;
        }
        model.routines.evaluate(dv, 0, instance.status);
        if (instance.status.code != 0 && EndsStep(instance, kEvaluationFailed, CORVANE_NAME_DoStep, result)) {
            return result;
        }
    }
    // The discrete update and the step hook belong to the communication point,
    // where the host sees the model and may change its inputs: a rate the
    // model estimates from its input history then spans the communication
    // step, whatever the number of sub-steps. The step hook sees the point
    // before the discrete update reseeds that history. A step too short for
    // one sub-step leaves the model as it was.
    if (count > 0) {
        instance.evaluated = 1;
        model.routines.stepHook(dv);
        const int rc = model.routines.eventUpdate(dv, instance.eventState, instance.status);
        if ((rc != 0 || instance.status.code != 0) && DiscreteUpdateEndsStep(instance, rc, result)) return result;
        model.routines.stepHook(dv);
    }

    instance.lastSuccessfulTime = currentCommunicationPoint + communicationStepSize;
    instance.videoPacketKind = kSamplePacket;
    if (instance.resultFile != nullptr) WriteSampleRecord(instance);
    return fmi2OK;
}

}  // namespace

namespace corvane {

[[gnu::always_inline]] fmi2Status QuietDoStep(ModelInstance& instance, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                       fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
    return DoStep<false>(instance, currentCommunicationPoint, communicationStepSize, noSetFMUStatePriorToCurrentPoint);
}

[[gnu::cold, gnu::noinline]] fmi2Status DoStepAfterCheck(ModelInstance& instance, fmi2Real currentCommunicationPoint,
                                                         fmi2Real communicationStepSize,
                                                         fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
    if (instance.loggingOn != 0) {
        return DoStep<true>(instance, currentCommunicationPoint, communicationStepSize,
                            noSetFMUStatePriorToCurrentPoint);
    }
    return DoStep<false>(instance, currentCommunicationPoint, communicationStepSize, noSetFMUStatePriorToCurrentPoint);
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
namespace {

// The FMI 2.0 functions' checked roads: the call-state check, then the routine's.
[[gnu::cold, gnu::noinline]] fmi2Status CheckedDoStep(ModelInstance* instance, fmi2Real currentCommunicationPoint, fmi2Real communicationStepSize,
                                                      fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
    if (CheckCallState(instance, CORVANE_NAME_DoStep, kMaskDoStep) != 0) return fmi2Error;
    return DoStepAfterCheck(*instance, currentCommunicationPoint, communicationStepSize, noSetFMUStatePriorToCurrentPoint);
}

}  // namespace

CORVANE_EXPORT fmi2Status fmi2DoStep(fmi2Component c, fmi2Real currentCommunicationPoint,
                                     fmi2Real communicationStepSize, fmi2Boolean noSetFMUStatePriorToCurrentPoint) {
    ModelInstance* instance = AsInstance(c);
    if (!OnQuietRoad(instance)) [[unlikely]] {
        return CheckedDoStep(instance, currentCommunicationPoint, communicationStepSize,
                             noSetFMUStatePriorToCurrentPoint);
    }
    return DoStep<false>(*instance, currentCommunicationPoint, communicationStepSize, noSetFMUStatePriorToCurrentPoint);
}
#endif
