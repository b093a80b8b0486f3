// Builds JPEG marker segments byte by byte for the write tests and
// remembers the stream positions that matter.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

class JpegStream {
 public:
  std::vector<uint8_t> bytes;

  uint32_t pos() const { return static_cast<uint32_t>(bytes.size()); }
  void put(std::initializer_list<int> list) {
    for (int v : list) bytes.push_back(static_cast<uint8_t>(v));
  }
  void put16(uint32_t v) { put({static_cast<int>(v >> 8), static_cast<int>(v & 0xFF)}); }
  void fill(size_t n, uint8_t v) { bytes.insert(bytes.end(), n, v); }

  void soi() { put({0xFF, 0xD8}); }
  void eoi() { put({0xFF, 0xD9}); }
  void app(uint32_t length, size_t body) {
    put({0xFF, 0xE0});
    put16(length);
    fill(body, 0x41);
  }
  // One DQT segment; returns the stream position of each table's first value.
  std::vector<uint32_t> dqt(const std::vector<uint8_t> &pqtq) {
    uint32_t length = 2;
    for (uint8_t t : pqtq) length += 1 + ((t & 0xF0) ? 128 : 64);
    put({0xFF, 0xDB});
    put16(length);
    std::vector<uint32_t> at;
    for (uint8_t t : pqtq) {
      put({t});
      at.push_back(pos());
      fill((t & 0xF0) ? 128 : 64, 0x01);
    }
    return at;
  }
  struct Huffman {
    uint8_t tcth;
    std::array<uint8_t, 16> counts;
  };
  // One DHT segment; returns the stream position of each table's counts.
  std::vector<uint32_t> dht(const std::vector<Huffman> &tables) {
    uint32_t length = 2;
    for (const Huffman &t : tables) {
      length += 17;
      for (uint8_t c : t.counts) length += c;
    }
    put({0xFF, 0xC4});
    put16(length);
    std::vector<uint32_t> at;
    for (const Huffman &t : tables) {
      put({t.tcth});
      at.push_back(pos());
      uint32_t symbols = 0;
      for (uint8_t c : t.counts) {
        put({c});
        symbols += c;
      }
      for (uint32_t k = 0; k < symbols; ++k) put({static_cast<int>(k & 0x7F)});
    }
    return at;
  }
  struct Component {
    uint8_t id, sampling, tq;
  };
  // A frame header with marker `code`; returns the position of the marker code.
  uint32_t sof(uint8_t code, uint16_t lines, const std::vector<Component> &comps) {
    put({0xFF});
    uint32_t at = pos();
    put({code});
    put16(8 + 3 * static_cast<uint32_t>(comps.size()));
    put({8});
    put16(lines);
    put16(64);
    put({static_cast<int>(comps.size())});
    for (const Component &c : comps) put({c.id, c.sampling, c.tq});
    return at;
  }
  struct Selector {
    uint8_t id, tdta;
  };
  void sos(const std::vector<Selector> &sel) {
    put({0xFF, 0xDA});
    put16(6 + 2 * static_cast<uint32_t>(sel.size()));
    put({static_cast<int>(sel.size())});
    for (const Selector &s : sel) put({s.id, s.tdta});
    put({0, 63, 0});
  }
  // Entropy-coded bytes holding a stuffed 0xFF.
  void entropy(size_t n) {
    for (size_t k = 0; k < n; ++k) put({static_cast<int>((k * 37 + 11) & 0xFE)});
    put({0xFF, 0x00});
  }
};
