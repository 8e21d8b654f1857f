/*
 * Converts the card's 16-bit stereo output to another sample rate and records it as a WAV file.
 * CardResampler wraps an SDL audio stream; WavWriter feeds it, drains it after each Put and writes
 * the result at 48 kHz. The file starts with a header for zero bytes of data, which Close
 * overwrites once the length is known, so a recording is complete only after Close or the
 * destructor.
 */
#include "platform/audio_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace intro::platform {

CardResampler::CardResampler(double card_rate, int out_rate) {
  const double twice = card_rate * 2;
  // SDL takes whole rates only. A rate ending in one half is doubled, and Put then sends each
  // frame twice: 38587.5 becomes 77175. Other fractions are rounded.
  doubled_ = std::floor(card_rate) != card_rate && std::floor(twice) == twice;
  const int in_rate = static_cast<int>(doubled_ ? twice : std::lround(card_rate));
  stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, in_rate, AUDIO_S16SYS, 2, out_rate);
}

CardResampler::~CardResampler() {
  if (stream_ != nullptr) SDL_FreeAudioStream(stream_);
}

void CardResampler::Put(const int16_t* frames, int count) {
  // Without a stream, when SDL could not create one, the methods do nothing or return 0.
  if (stream_ == nullptr || count <= 0) return;
  if (!doubled_) {
    // A frame is two 16-bit samples, 4 bytes; in the doubled case below each input frame makes 8.
    SDL_AudioStreamPut(stream_, frames, count * 4);
    return;
  }
  scratch_.resize(static_cast<size_t>(count) * 4);
  for (int i = 0; i < count; ++i) {
    scratch_[i * 4] = scratch_[i * 4 + 2] = frames[i * 2];
    scratch_[i * 4 + 1] = scratch_[i * 4 + 3] = frames[i * 2 + 1];
  }
  SDL_AudioStreamPut(stream_, scratch_.data(), count * 8);
}

void CardResampler::Flush() {
  if (stream_ != nullptr) SDL_AudioStreamFlush(stream_);
}

int CardResampler::Get(int16_t* out, int max_frames) {
  if (stream_ == nullptr) return 0;
  const int got = SDL_AudioStreamGet(stream_, out, max_frames * 4);
  // SDL reports an error as a negative number, which becomes 0 frames here.
  return got > 0 ? got / 4 : 0;
}

int CardResampler::Available() const {
  return stream_ != nullptr ? SDL_AudioStreamAvailable(stream_) / 4 : 0;
}

namespace {

void PutLe(std::FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

void WriteHeader(std::FILE* f, uint32_t data_bytes) {
  std::fputs("RIFF", f);
  // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for the
  // data chunk's head make 36.
  PutLe(f, 36 + data_bytes, 4);
  std::fputs("WAVEfmt ", f);
  PutLe(f, 16, 4);
  PutLe(f, 1, 2);  // PCM
  PutLe(f, 2, 2);  // stereo
  PutLe(f, 48000, 4);
  PutLe(f, 48000 * 4, 4);
  PutLe(f, 4, 2);
  PutLe(f, 16, 2);
  std::fputs("data", f);
  PutLe(f, data_bytes, 4);
}

}  // namespace

WavWriter::WavWriter(const std::string& path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ != nullptr) WriteHeader(file_, 0);
}

WavWriter::~WavWriter() {
  if (file_ != nullptr) Close();
  delete resampler_;
}

void WavWriter::Put(const int16_t* card_frames, int count, double card_rate) {
  if (file_ == nullptr) return;
  if (resampler_ == nullptr || card_rate != rate_) {
    if (resampler_ != nullptr) {
      // The old stream still holds input it has not converted. Its tail must be written before the
      // new rate's first frames.
      resampler_->Flush();
      Drain();
      delete resampler_;
    }
    rate_ = card_rate;
    resampler_ = new CardResampler(card_rate, 48000);
  }
  resampler_->Put(card_frames, count);
  Drain();
}

void WavWriter::Drain() {
  int16_t buffer[2 * 1024];
  for (int n; (n = resampler_->Get(buffer, 1024)) > 0;) {
    // converted_ counts dropped frames too, so it stays the position in time. With keep_from_ at
    // 1500 and full buffers, the first 1024 frames are dropped, and the second buffer skips 476
    // and writes 548.
    const uint64_t first = converted_;
    converted_ += n;
    if (converted_ <= keep_from_) continue;
    const int skip = first < keep_from_ ? static_cast<int>(keep_from_ - first) : 0;
    // WAV data is little-endian, as is every host this runs on.
    const int count = n - skip;
    if (std::fwrite(buffer + 2 * skip, 4, count, file_) != static_cast<size_t>(count)) {
      failed_ = true;
    }
    data_bytes_ += count * 4;
  }
}

void WavWriter::StartAt(double ms) {
  // Output frame n sounds at n / 48 kHz; what is converted already is before `ms`.
  keep_from_ = std::max(converted_, static_cast<uint64_t>(std::llround(ms * 48.0)));
}

bool WavWriter::Close() {
  if (file_ == nullptr) return false;
  if (resampler_ != nullptr) {
    resampler_->Flush();
    Drain();
  }
  std::fseek(file_, 0, SEEK_SET);
  WriteHeader(file_, data_bytes_);
  // fclose writes out what is still buffered and can fail, so its result counts along with earlier
  // short writes.
  const bool ok = std::fclose(file_) == 0 && !failed_;
  file_ = nullptr;
  return ok;
}

}  // namespace intro::platform
