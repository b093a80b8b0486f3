// jpeg_codec.h - libjpeg as an independent coder of the JPEG streams the
// tests hand to the driver and of those it hands back. libjpeg is linked only
// into tests.
#ifndef ZEM_TESTS_ORACLE_JPEG_CODEC_H
#define ZEM_TESTS_ORACLE_JPEG_CODEC_H

#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

// An RGB image of 8-bit samples, three per pixel, row after row.
struct RgbImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// A baseline YCbCr stream of `image`, the luma sampled `across` x `down`
// times as often as the chroma, with a restart marker after every
// `restartInterval` MCUs (0: none). Empty when libjpeg fails.
std::vector<uint8_t> EncodeJpeg(const RgbImage &image, int across, int down, unsigned restartInterval);

// What libjpeg makes of a stream: the rows it decoded (RGB) and every
// warning and error it reported on the way.
struct DecodedJpeg {
  bool finished = false;  // jpeg_finish_decompress was reached
  uint32_t rows = 0;      // scanlines decoded
  RgbImage image;
  std::vector<std::string> warnings;
  std::string error;
};
DecodedJpeg DecodeJpeg(const std::vector<uint8_t> &stream);

}  // namespace oracle

#endif
