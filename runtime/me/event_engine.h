// The event iteration and its relation routines. They work on any model that
// supplies the routine set: the DataVector, the EventState and the model's
// indicator, action and derivative routines are all they touch.
#pragma once

#include "models/model.h"
#include "runtime/status.h"

namespace corvane {

// Modes of RunEvents.
inline constexpr int kEventCheck = 0;        // evaluate relations; iterate only when one changed
inline constexpr int kDiscreteStep = 1;      // no relation evaluation first; first pass applies no action
inline constexpr int kInitialIteration = 2;  // evaluate relations and iterate at least once
inline constexpr long kMaxEventIterations = 100;

// Words of one relation's block in the EventState (one block of five per relation).
inline constexpr int kRelationWords = 5;
inline constexpr int kCurrentWord = 0;
inline constexpr int kPreviousWord = 1;
inline constexpr int kKindWordA = 2;
inline constexpr int kLinkWord = 3;
inline constexpr int kKindWordB = 4;

// Hysteresis band of a relation and the shift applied to the indicators the
// host sees; the shift is twice the band, so a crossing the host locates lies
// past the band and the next relation update is certain to see it.
inline constexpr double kHysteresis = 1e-10;
inline constexpr double kIndicatorShift = 2e-10;

// Failure codes of RunEvents.
inline constexpr int kEventIterationLimit = -1;
inline constexpr int kEventDerivativeFailure = -2;
inline constexpr int kEventUndefinedOnEntry = -3;
inline constexpr int kEventUndefinedDuringIteration = -4;
inline constexpr int kEventBadRelation = -5;

// Returns 0 on success or one of the negative codes above; on failure it
// raises the status with its message unless a failure is already pending.
int RunEvents(const Model& model, double* dataVector, EventWord* eventState, int mode, long maxIterations,
              ModelStatus& status);

void RelationInit(const ModelConstants& constants, const double* indicators, const double* dataVector,
                  EventWord* eventState);
// 1: a relation changed in a way that needs its event action; 0: none; -1: a bad relation.
int RelationUpdate(const ModelConstants& constants, const double* indicators, const double* dataVector,
                   EventWord* eventState);
// Shifts the indicators in place; 0, or -1 at the first bad relation.
int ShiftEventIndicators(const ModelConstants& constants, double* indicators, const double* dataVector,
                         const EventWord* eventState);

}  // namespace corvane
