// zemtiff formats: the driver's catalogue as a save dialog would list it,
// asked through the table's catalogue entries alone.
#include <cstdio>
#include <string>

#include "tools/zemtiff/commands.h"
#include "tools/zemtiff/tag_names.h"
#include "tools/zemtiff/tool_error.h"
#include "zemtiffn.h"

namespace zemtiff {
namespace {

// Negative answers are the driver's error codes and become a ToolError; 0 and above pass through
// as a length or a count.
int32_t checked(int32_t rc, const char *what) {
  if (rc < 0) throw ToolError{rc, what};
  return rc;
}

// Asks twice: the call without a buffer yields the length, the second fills a buffer one byte
// longer, for the terminator, which resize then drops. `code` is handed over only in the second
// call and may be null when the caller wants just the text.
std::string item_name(const DriverTable &driver, uint32_t what, uintptr_t choice, uint32_t *code) {
  int32_t length = checked(driver.getFormatName(what, choice, 0, 0, 0), "format name");
  std::string text(size_t(length) + 1, '\0');
  checked(driver.getFormatName(what, choice, reinterpret_cast<uintptr_t>(text.data()), text.size(),
                               reinterpret_cast<uintptr_t>(code)),
          "format name");
  text.resize(size_t(length));
  return text;
}

int32_t item_count(const DriverTable &driver, uint32_t level, uintptr_t choice) {
  uint16_t preferred = 0;
  // The driver answers 0 when it refuses the catalogue; it has then said why.
  return checked(driver.getFormatCount(level, choice, &preferred), "format count");
}

// Each pair brings its own leading space, so the text can follow a colon directly and an empty
// descriptor adds nothing.
std::string descriptor_text(const ZemtFormatDescriptor &d) {
  std::string out;
  for (uint32_t i = 0; i < d.count; ++i) {
    const char *name = tiff_tag_name(d.pairs[i].id);
    // snprintf cuts a pair that would not fit rather than writing past the buffer.
    char pair[64];
    if (name != nullptr) {
      std::snprintf(pair, sizeof pair, " %s=%u", name, d.pairs[i].value);
    } else {
      std::snprintf(pair, sizeof pair, " 0x%x=%u", d.pairs[i].id, d.pairs[i].value);
    }
    out += pair;
  }
  return out;
}

// Lists the compressions for image type `p` of format `f`; both are positions in the catalogue,
// not the codes printed.
void print_compressions(const DriverTable &driver, uint32_t f, uint32_t p) {
  int32_t compressions = item_count(driver, ZEMT_FORMAT_COUNT_COMPRESSIONS, ZEMT_FORMAT_CHOICE(f, p, 0));
  for (int32_t c = 0; c < compressions; ++c) {
    uintptr_t choice = ZEMT_FORMAT_CHOICE(f, p, c);
    uint32_t code = 0;
    std::string name = item_name(driver, ZEMT_FORMAT_COMPRESSION_NAME, choice, &code);
    // Zeroed first, so that count and pairs have defined values before the driver fills them in;
    // sizeof tells it how much room there is.
    ZemtFormatDescriptor d{};
    checked(driver.getFormatName(ZEMT_FORMAT_DESCRIPTOR, choice, reinterpret_cast<uintptr_t>(&d), sizeof d, 0),
            "format descriptor");
    std::printf("    %s (%u):%s\n", name.c_str(), code, descriptor_text(d).c_str());
  }
}

}  // namespace

// Walks the catalogue as a tree: formats, their image types, then the compressions of each type. A
// choice packs the three positions, with 0 for levels not yet chosen. A level with a count of 0
// simply prints nothing below it, while a negative answer anywhere ends the command after what was
// already printed.
int run_formats(const DriverTable &driver, const Invocation &) {
  char driverName[256] = {};
  checked(driver.getName(driverName), "driver name");
  std::printf("driver: %s\n", driverName);
  int32_t formats = item_count(driver, ZEMT_FORMAT_COUNT_FORMATS, 0);
  for (int32_t f = 0; f < formats; ++f) {
    uint32_t id = 0;
    std::string name = item_name(driver, ZEMT_FORMAT_NAME, ZEMT_FORMAT_CHOICE(f, 0, 0), &id);
    std::string pattern = item_name(driver, ZEMT_FORMAT_PATTERN, ZEMT_FORMAT_CHOICE(f, 0, 0), nullptr);
    std::printf("format %s, %s, id 0x%x\n", name.c_str(), pattern.c_str(), id);
    int32_t types = item_count(driver, ZEMT_FORMAT_COUNT_IMAGE_TYPES, ZEMT_FORMAT_CHOICE(f, 0, 0));
    for (int32_t p = 0; p < types; ++p) {
      uint32_t code = 0;
      std::string typeName = item_name(driver, ZEMT_FORMAT_IMAGE_TYPE_NAME, ZEMT_FORMAT_CHOICE(f, p, 0), &code);
      std::printf("  %s (0x%x)\n", typeName.c_str(), code);
      print_compressions(driver, uint32_t(f), uint32_t(p));
    }
  }
  return 0;
}

}  // namespace zemtiff
