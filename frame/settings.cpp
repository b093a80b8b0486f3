// The two settings, each read from the profile at its first use and then kept
// for the life of the process: a host that edits the file meanwhile does not
// change documents already being worked on.
#include "frame/settings.h"

#include <string>

#include "platform/settings.h"

namespace {

constexpr const char *kSection = "ZEMIFTIF";
// The text of "IFDBeforeData" is read into a buffer of 20 characters.
constexpr size_t kTextBufferChars = 20;

bool ifd_before_data_read = false;
int32_t ifd_before_data = 1;
bool recompress_read = false;
int32_t recompress = 0;

constexpr int32_t kSyncDefault = 1;
constexpr int32_t kSyncMost = 2;
constexpr int32_t kLockWaitDefault = 5000;
bool sync_read = false;
int32_t sync_level = kSyncDefault;
bool in_place_read = false;
int32_t in_place = 0;
bool lock_wait_read = false;
int32_t lock_wait = kLockWaitDefault;

}  // namespace

int32_t setting_ifd_before_data() {
  if (!ifd_before_data_read) {
    std::string text = platform::profile_string(kSection, "IFDBeforeData", "1");
    if (text.size() > kTextBufferChars - 1) text.resize(kTextBufferChars - 1);
    ifd_before_data = platform::profile_text_to_int(text) != 0 ? 1 : 0;
    ifd_before_data_read = true;
  }
  return ifd_before_data;
}

int32_t setting_recompress() {
  if (!recompress_read) {
    recompress = platform::profile_int(kSection, "Recompress", 0);
    recompress_read = true;
  }
  return recompress;
}

bool setting_recompress_read() { return recompress_read; }

int32_t setting_sync() {
  if (!sync_read) {
    const int32_t value = platform::profile_int(kSection, "Sync", kSyncDefault);
    sync_level = value < 0 ? 0 : value > kSyncMost ? kSyncMost : value;
    sync_read = true;
  }
  return sync_level;
}

int32_t setting_in_place() {
  if (!in_place_read) {
    in_place = platform::profile_int(kSection, "InPlace", 0) != 0 ? 1 : 0;
    in_place_read = true;
  }
  return in_place;
}

int32_t setting_lock_wait() {
  if (!lock_wait_read) {
    const int32_t value = platform::profile_int(kSection, "LockWait", kLockWaitDefault);
    lock_wait = value < 0 ? 0 : value;
    lock_wait_read = true;
  }
  return lock_wait;
}

void reset_settings_for_tests() {
  ifd_before_data_read = false;
  ifd_before_data = 1;
  recompress_read = false;
  recompress = 0;
  sync_read = false;
  sync_level = kSyncDefault;
  lock_wait_read = false;
  lock_wait = kLockWaitDefault;
  in_place_read = false;
  in_place = 0;
}
