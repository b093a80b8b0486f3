#include "oracle/jpeg_codec.h"

// clang-format off: jpeglib.h needs the size_t and FILE of these first.
#include <jpeglib.h>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// clang-format on

namespace oracle {

namespace {

// libjpeg reports an error by never returning; the error exit jumps back to
// the call that started the work. Messages go to the record of the caller.
struct Reporter {
  jpeg_error_mgr mgr;
  std::jmp_buf back;
  std::vector<std::string> *warnings;
  std::string *error;
};

std::string message_of(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  return text;
}

[[noreturn]] void jump_back(j_common_ptr info) {
  auto *reporter = reinterpret_cast<Reporter *>(info->err);
  *reporter->error = message_of(info);
  std::longjmp(reporter->back, 1);
}

// Level -1 is a warning (corrupt data the decoder got over); higher levels
// are trace messages.
void record_message(j_common_ptr info, int level) {
  if (level >= 0) return;
  auto *reporter = reinterpret_cast<Reporter *>(info->err);
  reporter->warnings->push_back(message_of(info));
}

void install(Reporter *reporter, std::vector<std::string> *warnings, std::string *error) {
  jpeg_std_error(&reporter->mgr);
  reporter->mgr.error_exit = jump_back;
  reporter->mgr.emit_message = record_message;
  reporter->warnings = warnings;
  reporter->error = error;
}

// The libjpeg calls of one encode, apart from every object with a
// destructor, so that a jump back skips none.
bool run_encode(jpeg_compress_struct *info, Reporter *reporter, const RgbImage *image, int across, int down,
                unsigned restartInterval, unsigned char **out, unsigned long *size) {
  if (setjmp(reporter->back) != 0) return false;
  jpeg_create_compress(info);
  jpeg_mem_dest(info, out, size);
  info->image_width = image->width;
  info->image_height = image->height;
  info->input_components = 3;
  info->in_color_space = JCS_RGB;
  jpeg_set_defaults(info);
  jpeg_set_quality(info, 90, TRUE);
  info->comp_info[0].h_samp_factor = across;
  info->comp_info[0].v_samp_factor = down;
  for (int c = 1; c < 3; ++c) info->comp_info[c].h_samp_factor = info->comp_info[c].v_samp_factor = 1;
  info->restart_interval = restartInterval;
  jpeg_start_compress(info, TRUE);
  while (info->next_scanline < info->image_height) {
    auto *row = const_cast<JSAMPLE *>(image->pixels.data() + size_t{info->next_scanline} * image->width * 3);
    jpeg_write_scanlines(info, &row, 1);
  }
  jpeg_finish_compress(info);
  return true;
}

bool run_decode(jpeg_decompress_struct *info, Reporter *reporter, const std::vector<uint8_t> *stream,
                DecodedJpeg *out) {
  if (setjmp(reporter->back) != 0) return false;
  jpeg_create_decompress(info);
  jpeg_mem_src(info, stream->data(), static_cast<unsigned long>(stream->size()));
  jpeg_read_header(info, TRUE);
  info->out_color_space = JCS_RGB;
  jpeg_start_decompress(info);
  out->image.width = info->output_width;
  out->image.height = info->output_height;
  out->image.pixels.assign(size_t{info->output_width} * info->output_height * 3, 0);
  while (info->output_scanline < info->output_height) {
    JSAMPLE *row = out->image.pixels.data() + size_t{info->output_scanline} * info->output_width * 3;
    jpeg_read_scanlines(info, &row, 1);
    out->rows = info->output_scanline;
  }
  jpeg_finish_decompress(info);
  out->finished = true;
  return true;
}

}  // namespace

std::vector<uint8_t> EncodeJpeg(const RgbImage &image, int across, int down, unsigned restartInterval) {
  jpeg_compress_struct info{};
  Reporter reporter{};
  std::vector<std::string> warnings;
  std::string error;
  install(&reporter, &warnings, &error);
  info.err = &reporter.mgr;
  unsigned char *bytes = nullptr;
  unsigned long size = 0;
  const bool ok = run_encode(&info, &reporter, &image, across, down, restartInterval, &bytes, &size);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> stream;
  if (ok) stream.assign(bytes, bytes + size);
  std::free(bytes);
  return stream;
}

DecodedJpeg DecodeJpeg(const std::vector<uint8_t> &stream) {
  DecodedJpeg out;
  jpeg_decompress_struct info{};
  Reporter reporter{};
  install(&reporter, &out.warnings, &out.error);
  info.err = &reporter.mgr;
  run_decode(&info, &reporter, &stream, &out);
  jpeg_destroy_decompress(&info);
  return out;
}

}  // namespace oracle
