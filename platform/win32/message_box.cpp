// Message boxes as Windows shows them: no owner window, so the box stands on
// its own whatever the host has open. A box that a test records is not
// shown: nobody would be there to close it.
#include "platform/message_box.h"

#include <windows.h>

namespace platform {
namespace {

std::vector<ShownBox> *recorded = nullptr;

}  // namespace

void message_box_show(const std::string &caption, const std::string &message, uint32_t style) {
  if (recorded != nullptr) {
    recorded->push_back({caption, message, style});
    return;
  }
  MessageBoxA(nullptr, message.c_str(), caption.c_str(), UINT(style));
}

void record_message_boxes_for_tests(std::vector<ShownBox> *sink) { recorded = sink; }

}  // namespace platform
