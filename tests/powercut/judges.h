// The two readers that judge each state a power cut may leave: libtiff
// (through the oracle), and a fresh handle of the driver itself, which
// reads every page raw and its data piece by piece.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "oracle/oracle.h"

namespace powercut {

// What a fresh handle makes of a document. Where the pieces lie is left
// out, as in the oracle's state: the rewrite moves them.
struct DriverPage {
  int32_t opened = 0;  // the result of page open
  std::map<uint32_t, std::string> tags;
  std::vector<std::vector<uint8_t>> pieces;
  int32_t readEnd = 0;  // the code that ended the data: kErrDataExhausted when read whole
  bool operator==(const DriverPage &) const = default;
};

struct DriverState {
  int32_t opened = 0;  // the result of document open
  int32_t pageCount = 0;
  std::vector<DriverPage> pages;
  bool operator==(const DriverState &) const = default;
};

DriverState ReadWithDriver(const std::string &path);
std::string DescribeDriverState(const DriverState &state);

// Both readings of one document. libtiff's messages count: a state that
// makes it warn is not the state before or after, which it reads silently.
struct Judgement {
  oracle::DocumentState libtiff;
  DriverState driver;
  bool operator==(const Judgement &other) const {
    return libtiff == other.libtiff && libtiff.messages == other.libtiff.messages && driver == other.driver;
  }
};

Judgement Judge(const std::string &path);
std::string DescribeJudgement(const Judgement &judgement);

}  // namespace powercut
