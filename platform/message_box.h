// Message-box service: a warning shown to the user, who closes it before the
// call returns. The POSIX back end has no window to show: it writes the
// caption and the message to standard error. Windows shows a box of its own,
// owned by no window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum : uint32_t { kBoxOk = 0x0, kBoxIconExclamation = 0x30 };

void message_box_show(const std::string &caption, const std::string &message, uint32_t style);

struct ShownBox {
  std::string caption;
  std::string message;
  uint32_t style = 0;
};

// Test seam: while set, every box shown is also appended to `sink`; Windows
// then shows it no more, since no one would be there to close it. Null stops
// the recording.
void record_message_boxes_for_tests(std::vector<ShownBox> *sink);

}  // namespace platform
