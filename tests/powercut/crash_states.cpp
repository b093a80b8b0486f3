/*
 * Turns a record of file calls into the distinct contents a path may show after a power cut.
 * EnumerateCrashStates asks Record which files the path may name at each crash point, gathers the
 * answers by file and epoch, and hands each epoch's durable bytes and pending calls to
 * SubsetStates and SectorStates. The two models work independently and report through one
 * callback, which keeps the first description of each content. Ordered containers and a fixed seed
 * make the same record and bounds give the same states in the same order.
 */
#include "crash_states.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <utility>

namespace powercut {

namespace {

using Kind = Call::Kind;

// Samples are drawn from one fixed seed, so that every run judges the same
// states.
constexpr uint32_t kSampleSeed = 0x5EC7012u;
// Overlapping writes of at most this many are applied in every order.
constexpr size_t kAllOrdersGroup = 4;
// Epochs of more writes than this get no pairs in their sample.
constexpr size_t kPairsUpTo = 64;

// The image grows before the copy, so the bytes always fit and any gap reads as zeros: 4 bytes
// written at 1500 into a 100-byte image give 1504 bytes. A truncation carries its new size in
// offset.
void apply(Bytes &image, const Call &call) {
  if (call.kind == Kind::Truncate) {
    image.resize(call.offset);
    return;
  }
  const uint64_t end = call.offset + call.bytes.size();
  if (image.size() < end) image.resize(end);
  std::copy(call.bytes.begin(), call.bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(call.offset));
}

// Ranges are half open, so [0, 8) and [8, 12) do not overlap. A truncation overlaps nothing here,
// which is why orders_of leaves it in its slot.
bool overlap(const Call &a, const Call &b) {
  return a.kind == Kind::Write && b.kind == Kind::Write && a.offset < b.offset + b.bytes.size() &&
         b.offset < a.offset + a.bytes.size();
}

std::string positions_text(const std::vector<size_t> &positions) {
  if (positions.empty()) return "none";
  std::string text;
  for (size_t p : positions) text += (text.empty() ? "#" : " #") + std::to_string(p);
  return text;
}

// ---- the subset model ----------------------------------------------------------

std::vector<std::vector<size_t>> every_subset(size_t n) {
  std::vector<std::vector<size_t>> subsets;
  // Bit k of the mask stands for position k, so 3 positions give 8 subsets, the empty one first.
  // Walking k upwards keeps each subset in log order, which orders_of relies on. The shift needs n
  // below 64.
  for (uint64_t mask = 0; mask < (uint64_t{1} << n); ++mask) {
    std::vector<size_t> subset;
    for (size_t k = 0; k < n; ++k)
      if ((mask >> k) & 1) subset.push_back(k);
    subsets.push_back(std::move(subset));
  }
  return subsets;
}

std::vector<std::vector<size_t>> sampled_subsets(size_t n, const Bounds &bounds) {
  // The set drops repeats, such as the empty prefix and the empty subset, and returns the sample
  // in sorted order.
  std::set<std::vector<size_t>> chosen;
  const auto add = [&](const std::vector<bool> &in) {
    std::vector<size_t> subset;
    for (size_t k = 0; k < n; ++k)
      if (in[k]) subset.push_back(k);
    chosen.insert(std::move(subset));
  };
  // The named members get the value and all others its opposite: {a} with true is a alone, {a}
  // with false is everything but a.
  const auto with = [&](std::initializer_list<size_t> members, bool value) {
    std::vector<bool> in(n, !value);
    for (size_t k : members) in[k] = value;
    add(in);
  };
  // With no members named, true gives the empty subset and false the full one.
  with({}, true);
  with({}, false);
  for (size_t a = 0; a < n; ++a) {
    with({a}, true);
    with({a}, false);
    // The test on n sits in the loop condition, so a large epoch skips the pairs but still gets
    // singles, prefixes and suffixes. At n = 64 there are 2016 pairs, each used twice.
    for (size_t b = a + 1; n <= kPairsUpTo && b < n; ++b) {
      with({a, b}, true);
      with({a, b}, false);
    }
    std::vector<bool> prefix(n, false), suffix(n, false);
    for (size_t k = 0; k < a; ++k) prefix[k] = true;
    for (size_t k = a; k < n; ++k) suffix[k] = true;
    add(prefix);
    add(suffix);
  }
  // Seeding anew on each call makes the draws depend on n and the bounds alone, not on the epochs
  // sampled before. A draw already chosen adds nothing.
  std::mt19937 random(kSampleSeed);
  for (size_t s = 0; s < bounds.sampledSubsets; ++s) {
    std::vector<bool> in(n);
    for (size_t k = 0; k < n; ++k) in[k] = (random() & 1) != 0;
    add(in);
  }
  return {chosen.begin(), chosen.end()};
}

// The orders of one group of overlapping writes: all of them for a small
// group, else log order, reversed, and each member last.
std::vector<std::vector<size_t>> group_orders(std::vector<size_t> members) {
  std::vector<std::vector<size_t>> orders;
  // Members must arrive in ascending order: next_permutation stops when it wraps round to the
  // sorted order, so an unsorted start would miss some. Log order thus comes first, and 4 members
  // give 24 orders.
  if (members.size() <= kAllOrdersGroup) {
    do orders.push_back(members);
    while (std::next_permutation(members.begin(), members.end()));
    return orders;
  }
  orders.push_back(members);
  orders.emplace_back(members.rbegin(), members.rend());
  // The loop leaves out the last member, since moving it last is log order again. For six members,
  // k = 1 turns 0 1 2 3 4 5 into 0 2 3 4 5 1, and the total is 1 + 1 + 5 = 7 orders.
  for (size_t k = 0; k + 1 < members.size(); ++k) {
    std::vector<size_t> order = members;
    std::rotate(order.begin() + static_cast<std::ptrdiff_t>(k), order.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                order.end());
    orders.push_back(std::move(order));
  }
  return orders;
}

// The orders in which `subset` (positions of `pending`, in log order) is
// applied: log order first, then every combination of the orders of its
// groups of overlapping writes, each group keeping the slots its members
// had, up to `cap`.
std::vector<std::vector<size_t>> orders_of(const std::vector<size_t> &subset, const std::vector<const Call *> &pending,
                                           size_t cap) {
  // A union-find over the slots of the subset. Overlap is joined transitively: if a meets b and b
  // meets c, all three share a group even when a and c are apart.
  std::vector<size_t> group(subset.size());
  std::iota(group.begin(), group.end(), 0);
  // Finds the representative slot and shortens the chain on the way by pointing each visited slot
  // at its grandparent.
  const auto root = [&](size_t k) {
    while (group[k] != k) k = group[k] = group[group[k]];
    return k;
  };
  for (size_t a = 0; a < subset.size(); ++a)
    for (size_t b = a + 1; b < subset.size(); ++b)
      if (overlap(*pending[subset[a]], *pending[subset[b]])) group[root(b)] = root(a);
  std::map<size_t, std::vector<size_t>> slots;  // by root: slots in `subset`
  // Slots are added in ascending order, so each group's writes reach group_orders sorted, as it
  // needs.
  for (size_t k = 0; k < subset.size(); ++k) slots[root(k)].push_back(k);
  std::vector<std::vector<size_t>> groupSlots;
  std::vector<std::vector<std::vector<size_t>>> groupOrders;
  for (const auto &[unused, members] : slots) {
    // A write that overlaps no other in the subset gives the same bytes wherever it is applied, so
    // it needs no orders of its own.
    if (members.size() < 2) continue;
    std::vector<size_t> writes;
    for (size_t slot : members) writes.push_back(subset[slot]);
    groupSlots.push_back(members);
    groupOrders.push_back(group_orders(writes));
  }
  std::vector<std::vector<size_t>> orders;
  // One index per group into its orders. All zeros is log order, because group_orders puts that
  // first, so log order survives even the smallest cap.
  std::vector<size_t> choice(groupSlots.size(), 0);
  for (;;) {
    std::vector<size_t> order = subset;
    // Only the group's own slots are refilled: a group in slots 0 and 2 holding writes 3 and 7 may
    // become 7 and 3, while slot 1 keeps its call.
    for (size_t g = 0; g < groupSlots.size(); ++g)
      for (size_t j = 0; j < groupSlots[g].size(); ++j) order[groupSlots[g][j]] = groupOrders[g][choice[g]][j];
    orders.push_back(std::move(order));
    if (orders.size() >= cap) break;
    // Counts like an odometer: a group that runs out of orders returns to its first and carries
    // into the next. When all have wrapped, or there are no groups, every combination has been
    // given.
    size_t g = 0;
    while (g < choice.size() && ++choice[g] == groupOrders[g].size()) choice[g++] = 0;
    if (g == choice.size()) break;
  }
  return orders;
}

// ---- the sector model ----------------------------------------------------------

Bytes sector_of(const Bytes &image, uint64_t sector) {
  const uint64_t start = sector * kSectorBytes;
  // An empty result means that the image ends at or before this sector. A last, partial sector
  // comes back short, so the length of a version also records where the file ended: 100 bytes give
  // a sector 0 of 100 bytes.
  if (start >= image.size()) return {};
  const uint64_t end = std::min<uint64_t>(image.size(), start + kSectorBytes);
  return Bytes(image.begin() + static_cast<std::ptrdiff_t>(start), image.begin() + static_cast<std::ptrdiff_t>(end));
}

// The sectors the epoch gave more than one version, each with its versions,
// the durable one first.
struct SectorVersions {
  std::vector<uint64_t> sectors;
  std::vector<std::vector<Bytes>> versions;
};

// Replays the pending calls in log order and notes what each touched sector holds after each call.
// Versions therefore build up: a later one contains the earlier writes to that sector too.
SectorVersions versions_of(const Bytes &base, const std::vector<const Call *> &pending) {
  std::map<uint64_t, std::vector<Bytes>> seen;
  Bytes image = base;
  for (const Call *call : pending) {
    const uint64_t oldSize = image.size();
    // A write past the end also changes the sectors between the old end and
    // it (they come to hold zeros); a truncation those between both ends.
    const uint64_t from = std::min(call->offset, oldSize);
    // For 4 bytes written at 1500 into a 100-byte file the range is [100, 1504), sectors 0 to 2;
    // for a cut from 100 to 40 it is [40, 100).
    const uint64_t to = call->kind == Kind::Write ? call->offset + call->bytes.size() : std::max(call->offset, oldSize);
    apply(image, *call);
    // The test of from against to skips an empty range, where to - 1 would wrap round if to were
    // 0, as when an empty file is truncated to nothing.
    for (uint64_t sector = from / kSectorBytes; from < to && sector <= (to - 1) / kSectorBytes; ++sector) {
      std::vector<Bytes> &versions = seen[sector];
      // The durable version is taken from base, not from the image, which already has this call
      // applied.
      if (versions.empty()) versions.push_back(sector_of(base, sector));
      Bytes now = sector_of(image, sector);
      if (std::find(versions.begin(), versions.end(), now) == versions.end()) versions.push_back(std::move(now));
    }
  }
  SectorVersions result;
  for (auto &[sector, versions] : seen) {
    // A sector whose bytes never changed offers no choice and is left to compose, which takes it
    // from base.
    if (versions.size() < 2) continue;
    result.sectors.push_back(sector);
    result.versions.push_back(std::move(versions));
  }
  return result;
}

// The file with each varying sector in the version `choice` names: it ends
// after the last sector that holds anything; a sector that holds nothing
// below that end reads as zeros.
Bytes compose(const Bytes &base, const SectorVersions &varying, const std::vector<size_t> &choice) {
  uint64_t size = 0;
  const uint64_t baseSectors = (base.size() + kSectorBytes - 1) / kSectorBytes;
  // Looks for the last sector of base that does not vary; it is there in every state, so the file
  // reaches at least its end. The binary search needs the sectors ascending, as the map in
  // versions_of yields them.
  for (uint64_t sector = baseSectors; sector-- > 0;) {
    if (!std::binary_search(varying.sectors.begin(), varying.sectors.end(), sector)) {
      size = std::min<uint64_t>(base.size(), (sector + 1) * kSectorBytes);
      break;
    }
  }
  for (size_t k = 0; k < varying.sectors.size(); ++k) {
    const Bytes &version = varying.versions[k][choice[k]];
    // An empty version does not extend the file. Sector 2 with a version of 480 bytes makes it end
    // at 1024 + 480 = 1504.
    if (!version.empty()) size = std::max<uint64_t>(size, varying.sectors[k] * kSectorBytes + version.size());
  }
  Bytes image(size, 0);
  std::copy(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(std::min<uint64_t>(size, base.size())),
            image.begin());
  for (size_t k = 0; k < varying.sectors.size(); ++k) {
    const uint64_t start = varying.sectors[k] * kSectorBytes;
    // A sector starting at or past the end must have an empty version chosen, since any other
    // would have moved the end beyond it.
    if (start >= size) continue;
    const uint64_t end = std::min<uint64_t>(size, start + kSectorBytes);
    // The chosen version may be shorter than what base held here, or empty, so the old bytes are
    // cleared first and the rest reads as zeros.
    std::fill(image.begin() + static_cast<std::ptrdiff_t>(start), image.begin() + static_cast<std::ptrdiff_t>(end), 0);
    const Bytes &version = varying.versions[k][choice[k]];
    std::copy(version.begin(), version.end(), image.begin() + static_cast<std::ptrdiff_t>(start));
  }
  return image;
}

// Gives each sector with its version and the highest one it has: "1:v0/2" is sector 1 in its
// durable version out of versions 0 to 2.
std::string choice_text(const SectorVersions &varying, const std::vector<size_t> &choice) {
  std::string text = "sectors";
  for (size_t k = 0; k < choice.size(); ++k)
    text += " " + std::to_string(varying.sectors[k]) + ":v" + std::to_string(choice[k]) + "/" +
            std::to_string(varying.versions[k].size() - 1);
  return text;
}

std::vector<std::vector<size_t>> sampled_choices(const SectorVersions &varying, const Bounds &bounds) {
  const size_t n = varying.sectors.size();
  std::vector<size_t> durable(n, 0), final(n);
  for (size_t k = 0; k < n; ++k) final[k] = varying.versions[k].size() - 1;
  std::set<std::vector<size_t>> chosen{durable, final};
  for (size_t k = 0; k < n; ++k) {
    for (size_t v = 0; v < varying.versions[k].size(); ++v) {
      // The loop variable is a copy, so changing sector k leaves both backgrounds as they were for
      // the next version.
      for (std::vector<size_t> others : {durable, final}) {
        others[k] = v;
        chosen.insert(others);
      }
    }
  }
  std::mt19937 random(kSampleSeed);
  for (size_t s = 0; s < bounds.sampledSectorStates; ++s) {
    std::vector<size_t> choice(n);
    // versions_of keeps only sectors with at least two versions, so the divisor is never zero.
    for (size_t k = 0; k < n; ++k) choice[k] = random() % varying.versions[k].size();
    chosen.insert(choice);
  }
  return {chosen.begin(), chosen.end()};
}

// ---- the record -------------------------------------------------------------------

using Key = std::pair<uint64_t, uint64_t>;
Key key_of(const platform::FileIdentity &file) { return {file.device, file.inode}; }

bool changes_content(const Call &call) { return call.kind == Kind::Write || call.kind == Kind::Truncate; }

// Answers questions about the record by scanning it. A crash point p means that calls 0 to p - 1
// were made, and every range of calls is half open. The calls are held by reference and must
// outlive this object.
class Record {
 public:
  Record(const std::vector<Call> &calls, const platform::FileIdentity &document, const std::string &path)
      : calls_(calls), document_(document) {
    for (size_t i = 0; i < calls.size(); ++i)
      if (calls[i].kind == Kind::Rename && calls[i].to == path) renames_.push_back(i);
  }

  // The files the path may name at crash point `point` (the calls before
  // it made, none after): the one the last rename known to last put there,
  // and each renamed onto it since.
  std::vector<platform::FileIdentity> NamedAt(size_t point) const {
    std::vector<platform::FileIdentity> names{document_};
    size_t first = 0;
    // The renames are in ascending order, so the first one at or past the point ends the search. A
    // rename that lasts rules out all names before it; the result always holds at least one file,
    // which the callers of front and back need.
    for (size_t at : renames_) {
      if (at >= point) break;
      names.push_back(calls_[at].file);
      if (Lasts(at, point)) first = names.size() - 1;
    }
    return {names.begin() + static_cast<std::ptrdiff_t>(first), names.end()};
  }

  // The index just past the last flush of `file` before `point`; 0 when
  // there is none.
  size_t DurableThrough(const platform::FileIdentity &file, size_t point) const {
    // Returning i + 1 lets one number serve as the end of the durable calls and the start of the
    // pending ones: a flush at call 1 gives 2.
    for (size_t i = point; i-- > 0;)
      if (calls_[i].kind == Kind::Flush && calls_[i].file == file) return i + 1;
    return 0;
  }

  // Replays the file's own calls below `through` in log order. Passing the record's size gives the
  // content with everything applied, flushed or not.
  Bytes Durable(const platform::FileIdentity &file, size_t through, const Bytes &before) const {
    Bytes image = file == document_ ? before : Bytes{};
    for (size_t i = 0; i < through; ++i)
      if (changes_content(calls_[i]) && calls_[i].file == file) apply(image, calls_[i]);
    return image;
  }

  std::vector<size_t> Pending(const platform::FileIdentity &file, size_t from, size_t point) const {
    std::vector<size_t> pending;
    for (size_t i = from; i < point; ++i)
      if (changes_content(calls_[i]) && calls_[i].file == file) pending.push_back(i);
    return pending;
  }

  std::string NameOf(const platform::FileIdentity &file) const {
    if (file == document_) return "the document";
    for (size_t at : renames_)
      if (calls_[at].file == file) return "the file renamed onto it by call " + std::to_string(at);
    return "another file";
  }

 private:
  // A rename lasts once a flush of its directory returned.
  bool Lasts(size_t rename, size_t point) const {
    // The scan starts after the rename, since an earlier flush of the directory says nothing about
    // it.
    for (size_t i = rename + 1; i < point; ++i)
      if (calls_[i].kind == Kind::Flush && calls_[i].file == calls_[rename].directory) return true;
    return false;
  }

  const std::vector<Call> &calls_;
  platform::FileIdentity document_;
  std::vector<size_t> renames_;
};

}  // namespace

// With nothing pending the one subset is empty, and base is emitted as "applied none".
bool SubsetStates(const Bytes &base, const std::vector<const Call *> &pending, const Bounds &bounds, const Emit &emit) {
  const bool sampled = pending.size() > bounds.exhaustiveWrites;
  for (const std::vector<size_t> &subset :
       sampled ? sampled_subsets(pending.size(), bounds) : every_subset(pending.size())) {
    for (const std::vector<size_t> &order : orders_of(subset, pending, bounds.ordersPerSubset)) {
      // Each order starts from a fresh copy of the durable bytes, so no state leaks into the next.
      Bytes image = base;
      for (size_t k : order) apply(image, *pending[k]);
      emit(image, "applied " + positions_text(order));
    }
  }
  return sampled;
}

bool SectorStates(const Bytes &base, const std::vector<const Call *> &pending, const Bounds &bounds, const Emit &emit) {
  const SectorVersions varying = versions_of(base, pending);
  const size_t n = varying.sectors.size();
  // The product stops growing once it passes the bound, which keeps it from overflowing on many
  // sectors. With the default 4096, twelve sectors of two versions are enumerated whole and
  // thirteen are sampled.
  size_t total = 1;
  for (const auto &versions : varying.versions)
    total = total > bounds.exhaustiveSectorStates ? total : total * versions.size();
  const bool sampled = total > bounds.exhaustiveSectorStates;
  if (sampled) {
    for (const std::vector<size_t> &choice : sampled_choices(varying, bounds))
      emit(compose(base, varying, choice), choice_text(varying, choice));
    return true;
  }
  // Starts with every sector durable and counts up as orders_of does. With no varying sector it
  // emits base once and stops.
  std::vector<size_t> choice(n, 0);
  for (;;) {
    emit(compose(base, varying, choice), choice_text(varying, choice));
    size_t k = 0;
    while (k < n && ++choice[k] == varying.versions[k].size()) choice[k++] = 0;
    if (k == n) break;
  }
  return false;
}

CrashStates EnumerateCrashStates(const std::vector<Call> &record, const platform::FileIdentity &document,
                                 const std::string &path, const Bytes &before, const Bounds &bounds) {
  const Record calls(record, document, path);
  // A cut between two writes needs no point of its own, because the subsets taken at the next
  // point include it. A point may appear twice when the record opens with a flush or rename; the
  // map below absorbs that.
  std::vector<size_t> points{0};
  for (size_t i = 0; i < record.size(); ++i)
    if (record[i].kind == Kind::Flush || record[i].kind == Kind::Rename) points.push_back(i);
  points.push_back(record.size());

  // Per file and epoch, the last crash point at which the path may name it.
  std::map<std::pair<Key, size_t>, std::pair<platform::FileIdentity, size_t>> latest;
  for (size_t point : points) {
    for (const platform::FileIdentity &file : calls.NamedAt(point)) {
      // The file and the end of its durable calls together identify an epoch, so later points in
      // the same epoch only move the last one forward.
      auto &[named, last] = latest[{key_of(file), calls.DurableThrough(file, point)}];
      named = file;
      last = std::max(last, point);
    }
  }

  CrashStates result;
  // Shared by all epochs and both models, so a content reached in several ways is listed once.
  std::map<Bytes, size_t> seen;
  for (const auto &[epoch, where] : latest) {
    const auto &[file, point] = where;
    const size_t through = epoch.second;
    const Bytes base = calls.Durable(file, through, before);
    const std::vector<size_t> indices = calls.Pending(file, through, point);
    // For write, flush, write on the document this reads "cut after the last call, the document
    // durable through call 1, epoch calls 2". The "#" numbers that follow index the pending list,
    // so #0 there is call 2.
    std::string prefix =
        (point == record.size() ? std::string("cut after the last call") : "cut before call " + std::to_string(point)) +
        ", " + calls.NameOf(file) + " durable through call " +
        (through == 0 ? std::string("none") : std::to_string(through - 1)) + ", epoch calls";
    for (size_t i : indices) prefix += " " + std::to_string(i);
    if (indices.empty()) prefix += " none";
    const Emit emit = [&](const Bytes &bytes, const std::string &how) {
      if (seen.try_emplace(bytes, result.states.size()).second) result.states.push_back({bytes, prefix + ": " + how});
    };
    std::vector<const Call *> pending;
    for (size_t i : indices) pending.push_back(&record[i]);
    if (pending.empty()) {
      emit(base, "nothing pending");
      continue;
    }
    // Both results are stored before they are combined: joining the calls with || would skip the
    // sector model whenever the subsets were sampled.
    const bool subsetsSampled = SubsetStates(base, pending, bounds, emit);
    const bool sectorsSampled = SectorStates(base, pending, bounds, emit);
    if (subsetsSampled || sectorsSampled) ++result.sampledEpochs;
  }

  // The front is the file put there by the last rename known to last, or the document; the back is
  // the file of the newest rename, lasting or not.
  const platform::FileIdentity lasting = calls.NamedAt(record.size()).front();
  result.durable = calls.Durable(lasting, calls.DurableThrough(lasting, record.size()), before);
  const platform::FileIdentity last = calls.NamedAt(record.size()).back();
  result.final = calls.Durable(last, record.size(), before);
  return result;
}

std::string DescribeRecord(const std::vector<Call> &record, const platform::FileIdentity &document) {
  std::map<Key, std::string> names{{key_of(document), "document"}};
  const auto name = [&](const platform::FileIdentity &file) {
    // A file gets its number when first mentioned, and a flushed directory counts as one. The
    // document already fills one entry, so the next is "file 1".
    auto [at, added] = names.try_emplace(key_of(file), "file " + std::to_string(names.size()));
    return at->second;
  };
  std::ostringstream out;
  for (size_t i = 0; i < record.size(); ++i) {
    const Call &call = record[i];
    out << "  call " << i << ": ";
    switch (call.kind) {
      case Kind::Write:
        out << "write " << name(call.file) << " [" << call.offset << ", " << call.offset + call.bytes.size() << ")";
        break;
      case Kind::Truncate: out << "truncate " << name(call.file) << " to " << call.offset; break;
      case Kind::Flush: out << "flush " << name(call.file); break;
      case Kind::Rename: out << "rename " << name(call.file) << " onto " << call.to; break;
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace powercut
