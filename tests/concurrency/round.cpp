/*
 * Runs one round in three forked children and gathers what they report. RunRound makes the pipes,
 * forks two editors and a reader, then closes the start pipe to let them go. Each editor applies
 * one edit while the reader keeps reading the document and matches what it finds against the
 * allowed outcomes. Closing the stop pipe, once both editors have ended, brings on the reader's
 * last pass, and the reports are collected after that.
 */
#include "concurrency/round.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "concurrency/processes.h"
#include "platform/files.h"

namespace concurrency {

const char *OutcomeName(uint32_t outcome) {
  static const char *const kNames[kOutcomes] = {"before", "after A", "after B", "after A then B", "after B then A"};
  return outcome < kOutcomes ? kNames[outcome] : "?";
}

// Several bits can be set, since outcomes may look alike: if only the two orders of the edits give
// this view, the mask is 8 | 16 = 24. Zero means no outcome matches.
uint32_t Outcomes::MaskOf(const DocumentView &view) const {
  uint32_t mask = 0;
  for (uint32_t k = 0; k < kOutcomes; ++k)
    if (views[k] == view) mask |= 1u << k;
  return mask;
}

uint32_t Outcomes::MaskOf(const oracle::DocumentState &state) const {
  uint32_t mask = 0;
  for (uint32_t k = 0; k < kOutcomes; ++k)
    if (states[k] == state) mask |= 1u << k;
  return mask;
}

namespace {

struct Channels {
  Pipe start;  // closed by the parent: every child goes
  Pipe stop;   // closed by the parent once both editors are done
  Pipe reports[3];
};

// The write ends a child inherits would keep the pipes open, and its own AwaitClose would then
// never return.
void leave_parent_ends(Channels &channels) {
  channels.start.closeWrite();
  channels.stop.closeWrite();
}

int run_editor(const RoundPlan &plan, int which, Channels &channels) {
  leave_parent_ends(channels);
  const EditorTiming &timing = plan.timing[which];
  HandleOptions options;
  if (timing.noLockWait) options.lockWait = 0;
  EditorReport report;
  TiffDoc *doc = nullptr;
  if (timing.openEarly) {
    report.openRc = OpenForEditing(plan.path, options, &doc);
    report.openedNs = NowNs();
  }
  channels.start.AwaitClose();
  if (timing.delayMicros != 0) usleep(timing.delayMicros);
  if (!timing.openEarly) {
    report.openRc = OpenForEditing(plan.path, options, &doc);
    report.openedNs = NowNs();
  }
  // Taken after the open, so the difference counts only the waits met during the edit.
  const uint64_t waitsBefore = platform::file_system_calls().lockWaits;
  report.startedNs = NowNs();
  if (report.openRc == 0) report.editRc = plan.edits[which]->apply(doc);
  report.endedNs = NowNs();
  report.lockWaits = static_cast<uint32_t>(platform::file_system_calls().lockWaits - waitsBefore);
  report.closeRc = doc == nullptr ? kErrInvalidHandle : ZemTiffDocClose(doc);
  ZemTiffFree(doc);
  return channels.reports[which].Send(&report, sizeof report) ? 0 : 2;
}

class Reader {
 public:
  Reader(const RoundPlan &plan, ReaderReport *report) : plan_(plan), report_(*report) {}

  // False once a read failed or showed a state no serial order makes.
  bool ReadWithDriver() {
    ++report_.driverReads;
    DocumentView view;
    std::string where;
    if (int32_t rc = ReadDriverView(plan_.path, &view, &where); rc != 0)
      return fail("read " + std::to_string(report_.driverReads) + " of the driver: " + where + " answered " +
                  std::to_string(rc));
    const uint32_t mask = plan_.outcomes->MaskOf(view);
    if (mask == 0)
      return fail("read " + std::to_string(report_.driverReads) + " of the driver saw " + Describe(view));
    note(mask);
    return true;
  }

  bool ReadWithLibtiff() {
    ++report_.libtiffReads;
    const oracle::DocumentState state = oracle::ReadLiveDocumentState(plan_.path);
    const uint32_t mask = plan_.outcomes->MaskOf(state);
    if (mask == 0 || !state.messages.empty())
      return fail("read " + std::to_string(report_.libtiffReads) + " of libtiff saw " + oracle::DescribeState(state));
    note(mask);
    return true;
  }

 private:
  void note(uint32_t mask) {
    // Only the latest entry is compared: masks 1, 1, 2, 1 are kept as 1, 2, 1, so a return to an
    // earlier state shows.
    if (report_.seenCount > 0 && report_.seen[report_.seenCount - 1] == mask) return;
    if (report_.seenCount == kMaxSeen) {
      report_.overflow = true;
      return;
    }
    report_.seen[report_.seenCount++] = mask;
  }

  bool fail(const std::string &why) {
    // Cut to 599 characters and a closing zero, as the report is sent as raw bytes and can't hold
    // a std::string.
    std::snprintf(report_.failure, sizeof report_.failure, "%s", why.c_str());
    return false;
  }

  const RoundPlan &plan_;
  ReaderReport &report_;
};

// Reads until the editors are done, and once more after: driver and
// libtiff in turn, so that both kinds of reader meet the edits midway.
int run_reader(const RoundPlan &plan, Channels &channels) {
  leave_parent_ends(channels);
  ReaderReport report;
  Reader reader(plan, &report);
  channels.start.AwaitClose();
  for (bool last = false; !last;) {
    // Asked before the reads, so the last pass starts after both editors ended. Libtiff reads on
    // even passes and on the last: a stop seen at pass 5 gives five driver reads and three of
    // libtiff.
    last = channels.stop.Closed();
    if (!reader.ReadWithDriver()) break;
    if ((last || report.driverReads % 2 == 0) && !reader.ReadWithLibtiff()) break;
  }
  return channels.reports[2].Send(&report, sizeof report) ? 0 : 2;
}

}  // namespace

RoundResult RunRound(const RoundPlan &plan) {
  RoundResult result;
  Channels channels;
  const pid_t editors[2] = {StartChild([&] { return run_editor(plan, 0, channels); }, 30),
                            StartChild([&] { return run_editor(plan, 1, channels); }, 30)};
  const pid_t reader = StartChild([&] { return run_reader(plan, channels); }, 30);
  // Otherwise the parent's own write end would keep Receive waiting for a report that never comes.
  for (Pipe &report : channels.reports) report.closeWrite();
  channels.start.closeWrite();
  const char *const names[3] = {"editor A", "editor B", "the reader"};
  const auto note_end = [&](int which, pid_t child) {
    if (child < 0) {
      result.failure += std::string(names[which]) + " was not started; ";
      return;
    }
    const ChildEnd end = WaitChild(child);
    if (!end.exited || end.status != 0) result.failure += std::string(names[which]) + " " + end.how + "; ";
  };
  note_end(0, editors[0]);
  note_end(1, editors[1]);
  // Must come before the wait for the reader, which loops until this close and would otherwise run
  // into its alarm.
  channels.stop.closeWrite();
  note_end(2, reader);
  // The children can exit before this because a report of about 700 bytes fits in the pipe's
  // buffer. With all of them gone, a missing report shows as end of file.
  for (int which = 0; which < 2; ++which)
    if (!channels.reports[which].Receive(&result.editors[which], sizeof(EditorReport)))
      result.failure += std::string(names[which]) + " sent no report; ";
  if (!channels.reports[2].Receive(&result.reader, sizeof(ReaderReport))) result.failure += "the reader sent no report; ";
  return result;
}

}  // namespace concurrency
