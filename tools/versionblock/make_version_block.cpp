// zem_make_version_block: writes the C source of a library's version block,
// the tree that the version-info service reads back from the library file
// (platform/version_info.h gives its layout). The build links one into every
// library of the suite.
//
//   zem_make_version_block -o OUT.c [--file-version TEXT | --empty-file-version | --no-file-version]
//       [--translation LANG:CODEPAGE]... [--no-var-file-info] [--string-table KEY] [--binary]
//
// With --binary, OUT receives the block's bytes themselves: the contents of
// a Windows VERSIONINFO resource, which a resource script takes in as they
// stand.
//
// LANG and CODEPAGE are hexadecimal 16-bit words; the string table is named
// after the first translation unless --string-table names it. Without
// --translation the translation list is empty.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Node {
  std::string key;
  bool text = false;
  std::vector<uint8_t> value;  // text values as UTF-16 units with their terminator
  uint16_t valueLength = 0;
  std::vector<Node> children;
};

void put16(std::vector<uint8_t> &out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t> &out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void pad4(std::vector<uint8_t> &out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Keys and values of the suite's blocks are ASCII.
std::vector<uint8_t> utf16z(const std::string &text) {
  std::vector<uint8_t> out;
  for (unsigned char c : text) put16(out, c);
  put16(out, 0);
  return out;
}

Node text_node(const std::string &key, const std::string &value) {
  Node n{key, true, {}, 0, {}};
  if (!value.empty()) {
    n.value = utf16z(value);
    n.valueLength = uint16_t(value.size() + 1);
  }
  return n;
}

// Each node begins 32-bit aligned from the start of the block.
void write_node(const Node &n, std::vector<uint8_t> &out) {
  pad4(out);
  size_t start = out.size();
  put16(out, 0);
  put16(out, n.valueLength);
  put16(out, n.text ? 1 : 0);
  std::vector<uint8_t> key = utf16z(n.key);
  out.insert(out.end(), key.begin(), key.end());
  pad4(out);
  out.insert(out.end(), n.value.begin(), n.value.end());
  for (const Node &child : n.children) write_node(child, out);
  size_t length = out.size() - start;
  if (length > 0xFFFF) throw std::runtime_error("version block too large");
  out[start] = uint8_t(length);
  out[start + 1] = uint8_t(length >> 8);
}

// A dotted version such as 51.180.0.0 as the four 16-bit numbers of the
// block's binary version words; numbers it leaves out are 0.
std::vector<uint16_t> version_parts(const std::string &text) {
  std::vector<uint16_t> parts(4, 0);
  size_t part = 0;
  uint32_t value = 0;
  for (char c : text) {
    if (c == '.') {
      if (++part == 4) break;
      value = 0;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + uint32_t(c - '0');
      parts[part] = uint16_t(value > 0xFFFF ? 0xFFFF : value);
    }
  }
  return parts;
}

std::vector<uint8_t> fixed_file_info(const std::string &version) {
  std::vector<uint16_t> v = version_parts(version);
  std::vector<uint8_t> out;
  put32(out, 0xFEEF04BD);                    // signature
  put32(out, 0x00010000);                    // structure version
  for (int twice = 0; twice < 2; ++twice) {  // file version, then product version
    put32(out, uint32_t(v[0]) << 16 | v[1]);
    put32(out, uint32_t(v[2]) << 16 | v[3]);
  }
  for (int i = 0; i < 5; ++i) put32(out, 0);  // flags mask, flags, OS, type, subtype
  put32(out, 0);                              // date, high
  put32(out, 0);                              // date, low
  return out;
}

struct Options {
  std::string out;
  std::optional<std::string> fileVersion;
  std::vector<std::pair<uint16_t, uint16_t>> translations;
  bool varFileInfo = true;
  std::string stringTable;
  bool binary = false;
};

uint16_t hex16(const std::string &text) {
  size_t used = 0;
  unsigned long v = std::stoul(text, &used, 16);
  if (used != text.size() || v > 0xFFFF) throw std::invalid_argument("not a 16-bit hex word: " + text);
  return uint16_t(v);
}

Options parse(int argc, char **argv) {
  Options o;
  bool noFileVersion = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "-o") {
      o.out = next();
    } else if (a == "--file-version") {
      o.fileVersion = next();
    } else if (a == "--empty-file-version") {
      o.fileVersion = std::string();
    } else if (a == "--no-file-version") {
      noFileVersion = true;
    } else if (a == "--translation") {
      std::string t = next();
      size_t colon = t.find(':');
      if (colon == std::string::npos) throw std::invalid_argument("translation is LANG:CODEPAGE: " + t);
      o.translations.emplace_back(hex16(t.substr(0, colon)), hex16(t.substr(colon + 1)));
    } else if (a == "--no-var-file-info") {
      o.varFileInfo = false;
    } else if (a == "--string-table") {
      o.stringTable = next();
    } else if (a == "--binary") {
      o.binary = true;
    } else {
      throw std::invalid_argument("unknown argument " + a);
    }
  }
  if (o.out.empty()) throw std::invalid_argument("no output file (-o)");
  if (noFileVersion) o.fileVersion.reset();
  if (o.stringTable.empty()) {
    char key[9] = "040904b0";
    if (!o.translations.empty()) {
      std::snprintf(key, sizeof key, "%04x%04x", unsigned(o.translations[0].first), unsigned(o.translations[0].second));
    }
    o.stringTable = key;
  }
  return o;
}

Node block_of(const Options &o) {
  Node root{"VS_VERSION_INFO", false, fixed_file_info(o.fileVersion.value_or("")), 0, {}};
  root.valueLength = uint16_t(root.value.size());
  Node table{o.stringTable, true, {}, 0, {}};
  if (o.fileVersion) table.children.push_back(text_node("FileVersion", *o.fileVersion));
  table.children.push_back(text_node("ProductName", "ZEMTIFF"));
  root.children.push_back(Node{"StringFileInfo", true, {}, 0, {table}});
  if (o.varFileInfo) {
    Node translation{"Translation", false, {}, 0, {}};
    for (auto [language, codePage] : o.translations) {
      put16(translation.value, language);
      put16(translation.value, codePage);
    }
    translation.valueLength = uint16_t(translation.value.size());
    root.children.push_back(Node{"VarFileInfo", true, {}, 0, {translation}});
  }
  return root;
}

}  // namespace

int main(int argc, char **argv) {
  try {
    Options o = parse(argc, argv);
    std::vector<uint8_t> bytes;
    write_node(block_of(o), bytes);
    std::ofstream out(o.out, std::ios::binary | std::ios::trunc);
    if (o.binary) {
      out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    } else {
      out << "/* Generated by zem_make_version_block. */\n"
             "__attribute__((section(\".zem_version\"), used, aligned(4), visibility(\"hidden\")))\n"
             "const unsigned char zem_version_block["
          << bytes.size() << "] = {";
      for (size_t i = 0; i < bytes.size(); ++i) out << (i % 16 == 0 ? "\n  " : " ") << unsigned(bytes[i]) << ",";
      out << "\n};\n";
    }
    if (!out.flush()) throw std::runtime_error("cannot write " + o.out);
    return 0;
  } catch (const std::exception &e) {
    std::cerr << "zem_make_version_block: " << e.what() << "\n";
    return 1;
  }
}
