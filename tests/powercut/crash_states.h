// The power-cut model: from the record of what an edit handed the kernel
// (platform/file_recorder.h), every content the document's path may show
// after the power goes at any moment of the edit.
//
// What the model takes a disk to do:
// - A flush that returned made durable every write of that file before it.
//   The record's flushes of a file split its writes into epochs; a cut
//   within an epoch keeps the durable bytes of the epochs before it.
// - Of the writes of the epoch in which the power goes (those made since
//   the file's last flush), any subset may have reached the disk, in any
//   order (subset model); or each 512-byte sector those writes touched may
//   hold any one of the versions it had during the epoch, the durable one
//   or the one after any of the epoch's writes that touched it,
//   independently of every other sector (sector model).
// - The size follows what was applied: a write past the end extends the
//   file (with zeros up to it), a truncation cuts it like a write; in the
//   sector model the file ends after the last sector that holds anything.
// - A rename may last or not until a flush of the directory holding the new
//   name returned; renames onto one name last in the order made.
//
// What is enumerated. Crash points are the moments just before each flush
// and each rename of the record, and its end; at each, every file the path
// may name then is taken with the writes of its current epoch made so far
// (a later crash point of the same epoch sees a superset of them, so only
// the last crash point of each epoch at which the path may name the file is
// enumerated). Epochs of at most Bounds::exhaustiveWrites writes give every
// subset, each applied in log order: writes that do not overlap commute, so
// that covers every order of them; writes of a subset that overlap are also
// applied in every order (groups of more than four: log order, reversed, and
// each one last), truncations staying where the record has them. Larger
// epochs give a deterministic sample: every subset of one or two writes, of
// all but one or two, every prefix and suffix, and pseudo-random subsets
// from a fixed seed. The sector model gives every combination of versions
// while there are at most Bounds::exhaustiveSectorStates, otherwise each
// sector in each version with the others durable or the others final, and a
// fixed-seed sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_recorder.h"

namespace powercut {

using Bytes = std::vector<uint8_t>;
using Call = platform::RecordedFileCall;

inline constexpr uint64_t kSectorBytes = 512;

struct Bounds {
  size_t exhaustiveWrites = 10;
  size_t sampledSubsets = 256;
  size_t ordersPerSubset = 24;
  size_t exhaustiveSectorStates = 4096;
  size_t sampledSectorStates = 512;
};

// One content the path may show, and how the model came to it (the first
// way found), for a failure message.
struct CrashState {
  Bytes bytes;
  std::string how;
};

struct CrashStates {
  std::vector<CrashState> states;  // each content once
  // The path once everything the record flushed lasted and nothing else:
  // the state after the last flush.
  Bytes durable;
  // The path once everything the record holds lasted: what the file holds
  // after the edit, when the record missed nothing.
  Bytes final;
  // Epochs too large to enumerate whole, which were sampled.
  size_t sampledEpochs = 0;
};

// Every state of `path`, which named `document` holding `before` when the
// record began; a file the record meets that is not `document` started
// empty.
CrashStates EnumerateCrashStates(const std::vector<Call> &record, const platform::FileIdentity &document,
                                 const std::string &path, const Bytes &before, const Bounds &bounds = {});

// The two models on one epoch: `base` the durable bytes, `pending` the
// writes and truncations made since. `emit` receives each state and a
// description of it (which of `pending`, by index, were applied in which
// order; which version each sector holds); the same bytes may come more
// than once. True when the epoch was too large and was sampled.
using Emit = std::function<void(const Bytes &bytes, const std::string &how)>;
bool SubsetStates(const Bytes &base, const std::vector<const Call *> &pending, const Bounds &bounds, const Emit &emit);
bool SectorStates(const Bytes &base, const std::vector<const Call *> &pending, const Bounds &bounds, const Emit &emit);

// The record in words, one call a line, for a failure message.
std::string DescribeRecord(const std::vector<Call> &record, const platform::FileIdentity &document);

}  // namespace powercut
