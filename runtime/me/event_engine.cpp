/*
 * Settles a model's discrete state at one instant: indicator values become relation states,
 * relations that flipped run their event actions, and the round repeats until the variables stop
 * moving. RunEvents drives this loop, going from the actions to the derivatives and back through
 * RelationUpdate. All state lives in two caller buffers: the DataVector, with time in slot 0,
 * variables from slot 1 and further blocks for pre-values, derivatives and indicators, and the
 * EventState. A gap between a relation's current and previous word is what triggers its action.
 */
#include "runtime/me/event_engine.h"

#include <cstdarg>

#include "runtime/status.h"

namespace corvane {
namespace {

enum class RelationKind { Linked, RisingEdge, OneWay, Bad };

// A link that points outside the DataVector is a configuration error like a
// bad relation: the words may come from the host (integer access, a restored
// state), and following such a link would read outside the instance's buffer.
RelationKind KindOf(const ModelConstants& constants, const EventWord* words) {
    if (words[kLinkWord] >= constants.dataVectorLength) return RelationKind::Bad;
    // The order of the tests matters: a link outranks both kind words. Link 0 can mean "no link"
    // because slot 0 holds the time, not a variable.
    if (words[kLinkWord] >= 1) return RelationKind::Linked;
    if (words[kKindWordA] != 0) return RelationKind::RisingEdge;
    if (words[kKindWordB] >= 1) return RelationKind::OneWay;
    return RelationKind::Bad;
}

// The comparison is exact, so 0.5 or a NaN counts as false. The link is followed unchecked; call
// this only after KindOf has answered Linked.
bool LinkedVariableIsTrue(const EventWord* words, const double* dataVector) {
    return dataVector[words[kLinkWord]] == 1.0;
}

// Raises the status with the engine's own message, unless an earlier failure
// is still pending: the first message is the one the host should see.
[[gnu::format(printf, 3, 4)]] int Fail(ModelStatus& status, int code, const char* format, ...) {
    if (status.code <= 0) {
        std::va_list args;
        va_start(args, format);
        RaiseModelStatusV(status, 1, format, args);
        va_end(args);
    }
    return code;
}

// Gives the 1-based number of the first offending variable, or 0 if there is none; the time in
// slot 0 is not tested.
int FirstNonFinite(const ModelConstants& constants, const double* dataVector) {
    for (int k = 1; k <= constants.numVariables; ++k) {
        if (!IsFinite(dataVector[k])) return k;
    }
    return 0;
}

void CopyPreValues(const ModelConstants& constants, double* dataVector) {
    const int pre = constants.firstPreValue();
    // Variables count from 1 but their block starts at pre, so variable 3 is kept at pre + 2;
    // VariablesDifferFromPreValues uses the same mapping.
    for (int k = 1; k <= constants.numVariables; ++k) dataVector[pre + k - 1] = dataVector[k];
}

// A NaN on either side counts as a difference.
bool VariablesDifferFromPreValues(const ModelConstants& constants, const double* dataVector) {
    const int pre = constants.firstPreValue();
    for (int k = 1; k <= constants.numVariables; ++k) {
        if (!(dataVector[k] == dataVector[pre + k - 1])) return true;
    }
    return false;
}

int UpdateRelations(const Model& model, double* dataVector, EventWord* eventState) {
    double* indicators = dataVector + model.constants.firstIndicator();
    model.routines.eventIndicators(dataVector[0], dataVector, indicators);
    return RelationUpdate(model.constants, indicators, dataVector, eventState);
}

}  // namespace

// Decides by sign alone, without the hysteresis band, and writes only the current word; RunEvents
// copies it to the previous word on entry.
void RelationInit(const ModelConstants& constants, const double* indicators, const double* dataVector,
                  EventWord* eventState) {
    for (int r = 0; r < constants.numRelations; ++r) {
        EventWord* words = eventState + r * kRelationWords;
        const double z = indicators[r];
        if (z > 0) {
            words[kCurrentWord] = 1;
        } else if (z < 0) {
            words[kCurrentWord] = 0;
        } else if (KindOf(constants, words) == RelationKind::Linked) {  // +0.0, -0.0 or NaN
            words[kCurrentWord] = LinkedVariableIsTrue(words, dataVector) ? 1 : 0;
        } else {
            words[kCurrentWord] = words[kKindWordA] == 0 ? 1 : 0;
        }
    }
}

int RelationUpdate(const ModelConstants& constants, const double* indicators, const double* dataVector,
                   EventWord* eventState) {
    int changed = 0;
    for (int r = 0; r < constants.numRelations; ++r) {
        EventWord* words = eventState + r * kRelationWords;
        const double z = indicators[r];  // a NaN passes neither strict test below
        switch (KindOf(constants, words)) {
            case RelationKind::Linked:
                if (LinkedVariableIsTrue(words, dataVector)) {
                    // The previous word is rebuilt from the linked variable, so a change means
                    // that the indicator contradicts the variable. With the variable at 1.0, z =
                    // -3e-10 gives previous 1, current 0 and a change, while z = -5e-11 stays
                    // inside the band and leaves both at 1.
                    words[kPreviousWord] = 1;
                    words[kCurrentWord] = z < -kHysteresis ? 0 : 1;
                    if (z < -kHysteresis) changed = 1;
                } else {
                    words[kPreviousWord] = 0;
                    words[kCurrentWord] = z > kHysteresis ? 1 : 0;
                    if (z > kHysteresis) changed = 1;
                }
                break;
            case RelationKind::RisingEdge:
                if (words[kPreviousWord] == 0 && z > kHysteresis) {
                    words[kCurrentWord] = 1;
                    changed = 1;
                } else if (words[kPreviousWord] == 1 && z < -kHysteresis) {
                    // Re-arms the edge: clearing both words together leaves no gap, so the fall
                    // runs no action.
                    words[kPreviousWord] = 0;
                    words[kCurrentWord] = 0;
                }
                break;
            case RelationKind::OneWay:
                // Forcing this to 1 makes every update that finds z below the band report a change
                // again.
                words[kPreviousWord] = 1;
                words[kCurrentWord] = z < -kHysteresis ? 0 : 1;
                if (z < -kHysteresis) changed = 1;
                break;
            case RelationKind::Bad:
                // Relations before this one have already been updated.
                return -1;
        }
    }
    return changed;
}

int ShiftEventIndicators(const ModelConstants& constants, double* indicators, const double* dataVector,
                         const EventWord* eventState) {
    for (int r = 0; r < constants.numRelations; ++r) {
        const EventWord* words = eventState + r * kRelationWords;
        switch (KindOf(constants, words)) {
            case RelationKind::Linked:
                // With the variable true, a raw 0 is shown as 2e-10, and the shown value reaches
                // zero only at a raw -2e-10, beyond the -1e-10 where RelationUpdate flips.
                indicators[r] += LinkedVariableIsTrue(words, dataVector) ? kIndicatorShift : -kIndicatorShift;
                break;
            case RelationKind::RisingEdge:
                indicators[r] += words[kCurrentWord] != 0 ? kIndicatorShift : -kIndicatorShift;
                break;
            case RelationKind::OneWay:
                indicators[r] += -kIndicatorShift;
                break;
            case RelationKind::Bad:
                return -1;
        }
    }
    return 0;
}

int RunEvents(const Model& model, double* dataVector, EventWord* eventState, int mode, long maxIterations,
              ModelStatus& status) {
    const ModelConstants& constants = model.constants;
    const double t = dataVector[0];

    if (FirstNonFinite(constants, dataVector) != 0) {
        return Fail(status, kEventUndefinedOnEntry, "undefined value encountered on entry into RunEvents at t=%f", t);
    }
    for (int r = 0; r < constants.numRelations; ++r) {
        EventWord* words = eventState + r * kRelationWords;
        // Closes any gap left from before this call, so old changes do not run actions.
        words[kPreviousWord] = words[kCurrentWord];
    }
    CopyPreValues(constants, dataVector);

    if (mode != kDiscreteStep) {
        const int update = UpdateRelations(model, dataVector, eventState);
        if (update < 0) return Fail(status, kEventBadRelation, "internal error: bad event at t=%f", t);
        // Leaves before the loop, so not even the action at numRelations + 1 runs.
        if (mode == kEventCheck && update == 0) return 0;
    }

    for (long pass = 0;; ++pass) {
        if (!(mode == kDiscreteStep && pass == 0)) {
            for (int r = 0; r < constants.numRelations; ++r) {
                EventWord* words = eventState + r * kRelationWords;
                // An action may change variables that later actions read. Closing the gap
                // afterwards keeps this flip from running twice.
                if (words[kCurrentWord] != words[kPreviousWord]) {
                    model.routines.eventAction(r + 1, dataVector);
                    words[kPreviousWord] = words[kCurrentWord];
                }
            }
        }
        model.routines.eventAction(constants.numRelations + 1, dataVector);

        if (!VariablesDifferFromPreValues(constants, dataVector)) return 0;
        // Passes count from 0, so a limit of 100 allows 101 passes, and the last must change
        // nothing.
        if (pass >= maxIterations) {
            return Fail(status, kEventIterationLimit, "maximum number of event iterations reached (%li) at t=%f", pass, t);
        }

        model.routines.derivatives(t, dataVector);
        if (!IsFinite(dataVector[constants.firstDerivative()])) {
            return Fail(status, kEventDerivativeFailure, "index-1 and derivative evaluation failure on event at t=%f", t);
        }
        // A NaN set by an action gets this far because it counts as a difference above.
        if (FirstNonFinite(constants, dataVector) != 0) {
            return Fail(status, kEventUndefinedDuringIteration,
                        "undefined value encountered during execution of RunEvents at t=%f", t);
        }
        // Must follow the derivatives, so the next pass is compared with the values they leave.
        CopyPreValues(constants, dataVector);
        if (UpdateRelations(model, dataVector, eventState) < 0) {
            return Fail(status, kEventBadRelation, "internal error: bad event at t=%f", t);
        }
    }
}

}  // namespace corvane
