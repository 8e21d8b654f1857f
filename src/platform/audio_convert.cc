#include "platform/audio_convert.h"

#include <cmath>
#include <cstdio>

namespace intro::platform {

CardResampler::CardResampler(double card_rate, int out_rate) {
  const double twice = card_rate * 2;
  doubled_ = std::floor(card_rate) != card_rate && std::floor(twice) == twice;
  const int in_rate = static_cast<int>(doubled_ ? twice : std::lround(card_rate));
  stream_ = SDL_NewAudioStream(AUDIO_S16SYS, 2, in_rate, AUDIO_S16SYS, 2, out_rate);
}

CardResampler::~CardResampler() {
  if (stream_ != nullptr) SDL_FreeAudioStream(stream_);
}

void CardResampler::Put(const int16_t* frames, int count) {
  if (stream_ == nullptr || count <= 0) return;
  if (!doubled_) {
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
  return got > 0 ? got / 4 : 0;
}

int CardResampler::Available() const {
  return stream_ != nullptr ? SDL_AudioStreamAvailable(stream_) / 4 : 0;
}

namespace {

void PutLe(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string Header(uint32_t data_bytes) {
  std::string h = "RIFF";
  PutLe(&h, 36 + data_bytes, 4);
  h += "WAVEfmt ";
  PutLe(&h, 16, 4);
  PutLe(&h, 1, 2);  // PCM
  PutLe(&h, 2, 2);  // stereo
  PutLe(&h, 48000, 4);
  PutLe(&h, 48000 * 4, 4);
  PutLe(&h, 4, 2);
  PutLe(&h, 16, 2);
  h += "data";
  PutLe(&h, data_bytes, 4);
  return h;
}

}  // namespace

WavWriter::WavWriter(const std::string& path, const std::string& shown) {
  if (file_.Open(path, true, shown)) {
    const std::string header = Header(0);
    file_.Write(header.data(), header.size());
  }
}

WavWriter::~WavWriter() { delete resampler_; }

void WavWriter::Put(const int16_t* card_frames, int count, double card_rate) {
  if (!ok()) return;
  if (resampler_ == nullptr || card_rate != rate_) {
    if (resampler_ != nullptr) {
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
    // WAV data is little-endian, as is every host this runs on.
    file_.Write(buffer, static_cast<size_t>(n) * 4);
    data_bytes_ += n * 4;
  }
}

bool WavWriter::Close() {
  if (!ok()) {
    file_.Discard();
    return false;
  }
  if (resampler_ != nullptr) {
    resampler_->Flush();
    Drain();
  }
  const std::string header = Header(data_bytes_);
  return file_.WriteAt(0, header.data(), header.size()) && file_.Commit();
}

}  // namespace intro::platform
