#include "host/wav_file.h"

#include <algorithm>
#include <cmath>

namespace intro::host {
namespace {

void PutLe(std::FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

void WriteHeader(std::FILE* f, int rate, uint32_t data_bytes) {
  std::fputs("RIFF", f);
  PutLe(f, 36 + data_bytes, 4);
  std::fputs("WAVEfmt ", f);
  PutLe(f, 16, 4);
  PutLe(f, 1, 2);  // PCM
  PutLe(f, 2, 2);  // stereo
  PutLe(f, static_cast<uint32_t>(rate), 4);
  PutLe(f, static_cast<uint32_t>(rate) * 4, 4);
  PutLe(f, 4, 2);
  PutLe(f, 16, 2);
  std::fputs("data", f);
  PutLe(f, data_bytes, 4);
}

}  // namespace

WavWriter::WavWriter(const std::string& path, int rate) : converter_(rate) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ != nullptr) WriteHeader(file_, converter_.output_rate(), 0);
}

WavWriter::~WavWriter() {
  if (file_ != nullptr) Close();
}

void WavWriter::Put(const int16_t* card_frames, int count, SampleRateConverter::Rate card_rate) {
  if (file_ == nullptr) return;
  converter_.Put(card_frames, count, card_rate);
  Drain(-1);
}

void WavWriter::Drain(int64_t limit) {
  int16_t buffer[2 * 1024];
  for (;;) {
    int want = 1024;
    if (limit >= 0) {
      want =
          static_cast<int>(std::min<int64_t>(want, limit - static_cast<int64_t>(frames_written_)));
    }
    const int n = want > 0 ? converter_.Take(buffer, want) : 0;
    if (n <= 0) break;
    const uint64_t first = frames_taken_;
    frames_taken_ += n;
    if (frames_taken_ <= keep_from_) continue;
    const int skip = first < keep_from_ ? static_cast<int>(keep_from_ - first) : 0;
    // WAV data is little-endian, as is every host this runs on.
    const int count = n - skip;
    if (std::fwrite(buffer + 2 * skip, 4, count, file_) != static_cast<size_t>(count)) {
      failed_ = true;
    }
    frames_written_ += count;
  }
}

void WavWriter::StartAt(double ms) {
  // Converted frame n sounds at n / rate; what is converted already is before `ms`.
  const auto at = static_cast<uint64_t>(std::llround(ms * rate() / 1000.0));
  keep_from_ = std::max(frames_taken_, at);
}

bool WavWriter::Close(int64_t total_frames) {
  if (file_ == nullptr) return false;
  converter_.Finish();
  Drain(total_frames);
  const int16_t silence[2] = {0, 0};
  while (total_frames >= 0 && static_cast<int64_t>(frames_written_) < total_frames) {
    if (std::fwrite(silence, 4, 1, file_) != 1) failed_ = true;
    ++frames_written_;
  }
  const uint64_t bytes = frames_written_ * 4;
  if (bytes > UINT32_MAX - 36) failed_ = true;
  std::fseek(file_, 0, SEEK_SET);
  WriteHeader(file_, converter_.output_rate(), static_cast<uint32_t>(bytes));
  const bool ok = std::fclose(file_) == 0 && !failed_;
  file_ = nullptr;
  return ok;
}

}  // namespace intro::host
