// Two processes edit one document at the same moment, round after round,
// while a third reads it in a loop. Each round must end as if the two edits
// had been made one after the other (in either order), or with one of them
// refused because the other got there first (kErrDocumentChanged when its
// handle had read the document before the other's commit, kErrDocumentBusy
// when it would not wait for the writer lock) and the other applied. Every
// state the reader meets is a serial state of the edits that were applied,
// and its last read, once both editors are done, is the final one. The
// serial states come from the driver itself, making the
// same edits in turn on copies; the final state is judged by libtiff and by
// a fresh handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "concurrency/document_view.h"
#include "concurrency/edits.h"
#include "concurrency/round.h"
#include "fixtures/files.h"
#include "fixtures/settings_file.h"

namespace concurrency {
namespace {

// Every setting at its default: edits at Sync 1, waiting up to 5 s.
const bool kPairSettingsInstalled = fixtures::InstallSettings("zem_concurrency", "");

struct PairKind {
  const char *name;
  int pages;
  Edit a;
  Edit b;
};

std::vector<PairKind> PairKinds() {
  return {
      {"SetAndMove", 6, SetDescription(2, LongText('a')), Move(1, 1, 4)},
      {"SetAndSet", 6, SetDescription(2, LongText('a')), SetDescription(4, LongText('b'))},
      {"MoveAndMove", 8, Move(1, 1, 9), Move(8, 8, 2)},
      {"DeleteAndAppend", 6, Delete(3, 3), AppendPage(200)},
      {"BatchAndSingle", 6, Batch({SetDescription(2, LongText('c')), Move(1, 1, 6)}), Delete(4, 4)},
      {"SetAndDeleteIt", 6, SetDescription(3, LongText('d')), Delete(3, 3)},
  };
}

// Rounds of each kind: a few hundred by default; ZEM_CONCURRENCY_ROUNDS
// asks for more when hunting a rare interleaving.
int RoundsPerKind() {
  const char *asked = std::getenv("ZEM_CONCURRENCY_ROUNDS");
  return asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 400;
}

// How a round ended.
enum Ending { kBothAThenB, kBothBThenA, kARefusedChanged, kARefusedBusy, kBRefusedChanged, kBRefusedBusy, kEndings };
const char *const kEndingNames[kEndings] = {"A then B",          "B then A",       "A refused (changed)",
                                            "A refused (busy)",  "B refused (changed)", "B refused (busy)"};

struct Tally {
  int endings[kEndings] = {};
  int waited = 0;  // rounds in which an editor found the lock held, waited and went on
  int midway = 0;  // rounds in which the reader saw a state neither first nor last
  long reads = 0;
};

bool Refused(int32_t code) { return code == kErrDocumentChanged || code == kErrDocumentBusy; }

class PairTest : public ::testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kPairSettingsInstalled);
    kinds_ = PairKinds();
    kind_ = &kinds_.at(GetParam());
    path_ = fixtures::ScratchPath(std::string("concurrency_") + kind_->name);
  }
  void TearDown() override {
    for (const char *suffix : {"", ".serial"}) std::remove((path_ + suffix).c_str());
  }

  // The five serial states of the kind's document in `order`, made by the
  // driver on copies.
  void MakeOutcomes(fixtures::ByteOrder order, Outcomes *outcomes) {
    const std::vector<uint8_t> original = TestDocument(kind_->pages, order);
    const std::vector<const Edit *> turns[kOutcomes] = {
        {}, {&kind_->a}, {&kind_->b}, {&kind_->a, &kind_->b}, {&kind_->b, &kind_->a}};
    const std::string scratch = path_ + ".serial";
    for (uint32_t k = 0; k < kOutcomes; ++k) {
      fixtures::PutBytes(scratch, original);
      ASSERT_EQ(ApplyInTurn(scratch, turns[k]), "") << OutcomeName(k);
      std::string where;
      ASSERT_EQ(ReadDriverView(scratch, &outcomes->views[k], &where), 0) << OutcomeName(k) << ": " << where;
      outcomes->states[k] = oracle::ReadDocumentState(scratch);
      ASSERT_TRUE(outcomes->states[k].opened && outcomes->states[k].messages.empty())
          << OutcomeName(k) << ": " << oracle::DescribeState(outcomes->states[k]);
      EXPECT_EQ(outcomes->MaskOf(outcomes->states[k]) & (1u << k), 1u << k);
    }
    // Each edit changes what a reader sees, and differently from the
    // other, or the judging could not tell a lost edit from a kept one.
    EXPECT_FALSE(outcomes->views[kAfterA] == outcomes->views[kBefore]);
    EXPECT_FALSE(outcomes->views[kAfterB] == outcomes->views[kBefore]);
    EXPECT_FALSE(outcomes->views[kAfterA] == outcomes->views[kAfterB]);
    originals_[order == fixtures::ByteOrder::Big] = original;
  }

  static EditorTiming DrawTiming(std::mt19937 &random) {
    EditorTiming timing;
    timing.openEarly = random() % 2 == 0;
    switch (random() % 5) {
      case 0:
      case 1: timing.delayMicros = 0; break;
      case 2:
      case 3: timing.delayMicros = static_cast<uint32_t>(random() % 1500); break;
      default: timing.delayMicros = 1500 + static_cast<uint32_t>(random() % 6000); break;
    }
    timing.noLockWait = random() % 3 == 0;
    return timing;
  }

  // "" when the round ended as the protocol allows, else why not.
  std::string Judge(const RoundResult &result, const Outcomes &outcomes, Ending *ending, bool *midway) {
    if (!result.failure.empty()) return result.failure;
    if (result.reader.failure[0] != '\0') return std::string("the reader: ") + result.reader.failure;
    for (int which = 0; which < 2; ++which) {
      const EditorReport &report = result.editors[which];
      if (report.openRc != 0 || report.closeRc != 0)
        return std::string("editor ") + "AB"[which] + ": open answered " + std::to_string(report.openRc) +
               ", close " + std::to_string(report.closeRc);
    }
    const int32_t a = result.editors[0].editRc;
    const int32_t b = result.editors[1].editRc;
    // The endings the codes allow, and the states a reader may meet on the
    // way: those of edits that were applied. A reader walks the chain while
    // edits land, so the pages it read first may be older than the ones it
    // read last; what it must never see is an edit that was refused, or a
    // state that no serial order of the applied edits makes.
    uint32_t endings = 0;
    uint32_t readable = 1u << kBefore;
    if (a == 0 && b == 0) {
      endings = (1u << kAfterAB) | (1u << kAfterBA);
      readable |= (1u << kAfterA) | (1u << kAfterB) | endings;
    } else if (a == 0 && Refused(b)) {
      endings = 1u << kAfterA;
    } else if (Refused(a) && b == 0) {
      endings = 1u << kAfterB;
    } else {
      return "the edits answered " + std::to_string(a) + " and " + std::to_string(b);
    }
    readable |= endings;
    DocumentView finalView;
    std::string where;
    if (int32_t rc = ReadDriverView(path_, &finalView, &where); rc != 0)
      return "the final document: " + where + " answered " + std::to_string(rc);
    const oracle::DocumentState finalState = oracle::ReadDocumentState(path_);
    if (!finalState.messages.empty()) return "libtiff on the final document: " + oracle::DescribeState(finalState);
    const uint32_t finalMask = outcomes.MaskOf(finalView) & outcomes.MaskOf(finalState) & endings;
    const ReaderReport &reader = result.reader;
    bool readerOk = reader.seenCount > 0 && !reader.overflow && (reader.seen[reader.seenCount - 1] & finalMask) != 0;
    for (uint32_t k = 0; k < reader.seenCount; ++k) {
      if ((reader.seen[k] & readable) == 0) readerOk = false;
      if ((reader.seen[k] & ((1u << kBefore) | finalMask)) == 0) *midway = true;
    }
    if (finalMask == 0 || !readerOk)
      return "the final document is " + Describe(finalView) + " (driver: " + Names(outcomes.MaskOf(finalView)) +
             "; libtiff: " + Names(outcomes.MaskOf(finalState)) + "), the reader saw " + Seen(reader) +
             "; allowed endings: " + Names(endings, " or ") + "; states to read: " + Names(readable, ", ");
    if (a == 0 && b == 0) {
      const bool aFirst = (finalMask & (1u << kAfterBA)) == 0 ||
                          ((finalMask & (1u << kAfterAB)) != 0 && result.editors[0].endedNs < result.editors[1].endedNs);
      *ending = aFirst ? kBothAThenB : kBothBThenA;
    } else if (a == 0) {
      *ending = b == kErrDocumentChanged ? kBRefusedChanged : kBRefusedBusy;
    } else {
      *ending = a == kErrDocumentChanged ? kARefusedChanged : kARefusedBusy;
    }
    return "";
  }

  // The states of `mask`, which one read found equal, or a choice of them.
  static std::string Names(uint32_t mask, const char *joint = " = ") {
    std::string text;
    for (uint32_t k = 0; k < kOutcomes; ++k)
      if (mask & (1u << k)) text += (text.empty() ? "" : joint) + std::string(OutcomeName(k));
    return text.empty() ? "none of them" : text;
  }

  static std::string Seen(const ReaderReport &reader) {
    std::string text;
    for (uint32_t k = 0; k < reader.seenCount; ++k) text += (k == 0 ? "" : ", then ") + Names(reader.seen[k]);
    return text + (reader.overflow ? ", ..." : "");
  }

  std::string DescribeRound(int round, fixtures::ByteOrder order, const RoundPlan &plan, const RoundResult &result) {
    std::ostringstream text;
    text << kind_->name << " round " << round << ", " << (order == fixtures::ByteOrder::Big ? "Motorola" : "Intel")
         << " order:\n";
    int64_t origin = INT64_MAX;
    for (const EditorReport &report : result.editors)
      if (report.openedNs != 0) origin = std::min(origin, report.openedNs);
    for (int which = 0; which < 2; ++which) {
      const EditorTiming &timing = plan.timing[which];
      const EditorReport &report = result.editors[which];
      const auto at = [&](int64_t ns) { return ns == 0 ? std::string("-") : std::to_string((ns - origin) / 1000); };
      text << "  editor " << "AB"[which] << " (" << plan.edits[which]->name << "): opened "
           << (timing.openEarly ? "before" : "after") << " the signal, delay " << timing.delayMicros << " us, "
           << (timing.noLockWait ? "no lock wait" : "lock wait 5000 ms") << "; open " << report.openRc << ", edit "
           << report.editRc << ", close " << report.closeRc << ", " << report.lockWaits
           << " tries found the lock held; opened at " << at(report.openedNs) << " us, edit from "
           << at(report.startedNs) << " to " << at(report.endedNs) << " us\n";
    }
    text << "  reader: " << result.reader.driverReads << " driver reads, " << result.reader.libtiffReads
         << " libtiff reads, saw " << Seen(result.reader) << "\n";
    return text.str();
  }

  std::vector<PairKind> kinds_;
  const PairKind *kind_ = nullptr;
  std::string path_;
  std::vector<uint8_t> originals_[2];
};

TEST_P(PairTest, EveryRoundEndsInASerialOutcome) {
  Outcomes outcomes[2];
  for (const fixtures::ByteOrder order : {fixtures::ByteOrder::Little, fixtures::ByteOrder::Big}) {
    MakeOutcomes(order, &outcomes[order == fixtures::ByteOrder::Big]);
    if (HasFatalFailure()) return;
  }
  const int rounds = RoundsPerKind();
  Tally tally;
  int failures = 0;
  for (int round = 0; round < rounds && failures < 3; ++round) {
    const auto order = round % 2 == 0 ? fixtures::ByteOrder::Little : fixtures::ByteOrder::Big;
    const bool big = order == fixtures::ByteOrder::Big;
    std::mt19937 random(static_cast<uint32_t>(GetParam() * 100003 + static_cast<size_t>(round)));
    RoundPlan plan;
    plan.path = path_;
    plan.edits[0] = &kind_->a;
    plan.edits[1] = &kind_->b;
    plan.timing[0] = DrawTiming(random);
    plan.timing[1] = DrawTiming(random);
    plan.outcomes = &outcomes[big];
    fixtures::PutBytes(path_, originals_[big]);
    const RoundResult result = RunRound(plan);

    Ending ending = kEndings;
    bool midway = false;
    const std::string failure = Judge(result, outcomes[big], &ending, &midway);
    if (!failure.empty()) {
      ++failures;
      ADD_FAILURE() << DescribeRound(round, order, plan, result) << "  " << failure;
      continue;
    }
    ++tally.endings[ending];
    const auto waitedAndWentOn = [](const EditorReport &report) {
      return report.lockWaits > 0 && report.editRc != kErrDocumentBusy;
    };
    tally.waited += waitedAndWentOn(result.editors[0]) || waitedAndWentOn(result.editors[1]);
    tally.midway += midway;
    tally.reads += result.reader.driverReads + result.reader.libtiffReads;
  }
  std::string summary;
  for (int e = 0; e < kEndings; ++e) summary += std::string(kEndingNames[e]) + " " + std::to_string(tally.endings[e]) + ", ";
  std::printf("%s, %d rounds: %san editor waited for the lock and went on in %d, the reader saw a state between in %d, %ld reads\n", kind_->name, rounds,
              summary.c_str(), tally.waited, tally.midway, tally.reads);
  if (failures != 0) return;

  // Every way a round can end came up: both edits applied, one refused by
  // the check of what the other wrote, one refused for the lock, and an
  // editor that waited for the lock and went on.
  const int both = tally.endings[kBothAThenB] + tally.endings[kBothBThenA];
  const int changed = tally.endings[kARefusedChanged] + tally.endings[kBRefusedChanged];
  const int busy = tally.endings[kARefusedBusy] + tally.endings[kBRefusedBusy];
  EXPECT_GT(both, 0);
  EXPECT_GT(changed, 0);
  EXPECT_GT(busy, 0);
  EXPECT_GT(tally.waited, 0);
}

std::string KindName(const ::testing::TestParamInfo<size_t> &info) { return PairKinds().at(info.param).name; }

INSTANTIATE_TEST_SUITE_P(Pairs, PairTest, ::testing::Range<size_t>(0, PairKinds().size()), KindName);

}  // namespace
}  // namespace concurrency
