// Message boxes as text on standard error: the caption on a line of its own,
// then the message.
#include "platform/message_box.h"

#include <cstdio>

namespace platform {
namespace {

std::vector<ShownBox> *recorded = nullptr;

}  // namespace

void message_box_show(const std::string &caption, const std::string &message, uint32_t style) {
  if (recorded != nullptr) recorded->push_back({caption, message, style});
  std::fprintf(stderr, "%s\n%s\n", caption.c_str(), message.c_str());
  std::fflush(stderr);
}

void record_message_boxes_for_tests(std::vector<ShownBox> *sink) { recorded = sink; }

}  // namespace platform
