#include "host/files/wav_sink.h"

#include <cstdio>
#include <filesystem>

#include "host/progress.h"
#include "host/terminal.h"

namespace intro::host {

std::string WavSink::Open() {
  wav_ = std::make_unique<WavWriter>(path_, rate_);
  if (!wav_->ok()) return wav_->error();
  wav_->HoldOutput();  // until Begin says from when
  return "";
}

void WavSink::Sound(const int16_t* frames, int count, machine::SampleRate rate) {
  wav_->Put(frames, count, rate);
}

bool WavSink::Finish() {
  const bool finished = wav_->Finish();
  seconds_ = wav_->seconds();
  return finished;
}

std::string WavSink::Written() const {
  std::error_code error;
  const auto bytes = std::filesystem::file_size(path_, error);
  char line[512];
  std::snprintf(line, sizeof line, "wrote %s (%s, %s)", Quoted(path_).c_str(),
                FormatClock(seconds_).c_str(),
                FormatSize(error ? 0.0 : static_cast<double>(bytes)).c_str());
  return line;
}

}  // namespace intro::host
