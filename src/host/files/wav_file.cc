#include "host/files/wav_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace intro::host {
namespace {

void PutLe(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string Header(int rate, uint32_t data_bytes) {
  std::string h = "RIFF";
  PutLe(&h, 36 + data_bytes, 4);
  h += "WAVEfmt ";
  PutLe(&h, 16, 4);
  PutLe(&h, 1, 2);  // PCM
  PutLe(&h, 2, 2);  // stereo
  PutLe(&h, static_cast<uint32_t>(rate), 4);
  PutLe(&h, static_cast<uint32_t>(rate) * 4, 4);
  PutLe(&h, 4, 2);
  PutLe(&h, 16, 2);
  h += "data";
  PutLe(&h, data_bytes, 4);
  return h;
}

}  // namespace

WavWriter::WavWriter(const std::string& path, int rate, const std::string& shown, bool scratch)
    : converter_(rate) {
  if (scratch ? file_.OpenScratch(path, "wav", shown) : file_.Open(path, true, shown)) {
    const std::string header = Header(converter_.output_rate(), 0);
    file_.Write(header.data(), header.size());
  }
}

WavWriter::~WavWriter() = default;  // an unfinished file is removed

void WavWriter::Put(const int16_t* card_frames, int count, machine::SampleRate card_rate) {
  if (!ok()) return;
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
    file_.Write(buffer + 2 * skip, static_cast<size_t>(count) * 4);
    frames_written_ += count;
  }
}

void WavWriter::StartAt(double ms) {
  // Converted frame n sounds at n / rate; what is converted already is before `ms`.
  const auto at = static_cast<uint64_t>(std::llround(ms * rate() / 1000.0));
  keep_from_ = std::max(frames_taken_, at);
}

bool WavWriter::Finish(int64_t total_frames) {
  if (!ok()) {
    file_.Discard();
    return false;
  }
  converter_.Finish();
  Drain(total_frames);
  const int16_t silence[2] = {0, 0};
  while (total_frames >= 0 && static_cast<int64_t>(frames_written_) < total_frames) {
    file_.Write(silence, 4);
    ++frames_written_;
  }
  const uint64_t bytes = frames_written_ * 4;
  if (bytes > UINT32_MAX - 36) file_.FailWith(EFBIG);  // more than a header can count
  const std::string header = Header(converter_.output_rate(), static_cast<uint32_t>(bytes));
  return file_.WriteAt(0, header.data(), header.size());
}

}  // namespace intro::host
