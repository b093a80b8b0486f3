// One round of two editors and a reader on one document: three processes
// let go by one start signal, each reporting what it met.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "concurrency/document_view.h"
#include "concurrency/edits.h"
#include "oracle/oracle.h"

namespace concurrency {

// The states a round may show, in this order: before, after A alone, after
// B alone, after A then B, after B then A.
enum Outcome : uint32_t { kBefore, kAfterA, kAfterB, kAfterAB, kAfterBA, kOutcomes };
const char *OutcomeName(uint32_t outcome);

struct Outcomes {
  DocumentView views[kOutcomes];
  oracle::DocumentState states[kOutcomes];
  // The outcomes whose driver view, or libtiff state, is the one given.
  uint32_t MaskOf(const DocumentView &view) const;
  uint32_t MaskOf(const oracle::DocumentState &state) const;
};

// When an editor opens its handle, how long after the start signal it
// edits, and whether it waits for the writer lock at all.
struct EditorTiming {
  bool openEarly = false;  // before the start signal
  uint32_t delayMicros = 0;
  bool noLockWait = false;  // kPropLockWait 0
};

struct EditorReport {
  int32_t openRc = 1;
  int32_t editRc = 1;
  int32_t closeRc = 1;
  uint32_t lockWaits = 0;  // tries of the writer lock that found it held
  int64_t openedNs = 0;
  int64_t startedNs = 0;
  int64_t endedNs = 0;
};

inline constexpr int kMaxSeen = 24;

struct ReaderReport {
  uint32_t driverReads = 0;
  uint32_t libtiffReads = 0;
  // The outcome masks of the reads, each change once, in the order seen.
  uint32_t seen[kMaxSeen] = {};
  uint32_t seenCount = 0;
  bool overflow = false;
  char failure[600] = {};
};

struct RoundPlan {
  std::string path;
  const Edit *edits[2] = {nullptr, nullptr};
  EditorTiming timing[2];
  const Outcomes *outcomes = nullptr;
};

struct RoundResult {
  EditorReport editors[2];
  ReaderReport reader;
  std::string failure;  // a child that did not report, or ended otherwise than with 0
};

// The document must be in place at plan.path; it is left as the round
// leaves it.
RoundResult RunRound(const RoundPlan &plan);

}  // namespace concurrency
