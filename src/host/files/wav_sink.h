// --wav: the card's sound converted to a 16-bit stereo WAV file, from the moment the
// run begins.
#ifndef INTRO_HOST_FILES_WAV_SINK_H_
#define INTRO_HOST_FILES_WAV_SINK_H_

#include <memory>
#include <string>

#include "host/files/wav_file.h"
#include "host/virtual_host.h"

namespace intro::host {

class WavSink final : public Sink {
 public:
  WavSink(std::string path, int rate) : path_(std::move(path)), rate_(rate) {}

  std::string Open() override;
  void Begin(double ms, const machine::Refresh*) override { wav_->StartAt(ms); }
  bool wants_pixels() const override { return false; }
  void Sound(const int16_t* frames, int count, machine::SampleRate rate) override;
  std::string problem() const override {
    return wav_ == nullptr || wav_->ok() ? "" : wav_->error();
  }
  bool carries_sound() const override { return true; }
  bool Finish() override;
  bool Commit() override { return wav_->Commit(); }
  void Discard() override {
    if (wav_ != nullptr) wav_->Discard();
  }
  // "wrote PATH (2:46, 30.5 MiB)"
  std::string Written() const override;

 private:
  std::string path_;
  int rate_;
  std::unique_ptr<WavWriter> wav_;
  double seconds_ = 0;
};

}  // namespace intro::host

#endif  // INTRO_HOST_FILES_WAV_SINK_H_
