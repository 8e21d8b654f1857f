// Virtual time: refreshes to indexed PNGs and frames.csv, card output to a WAV file,
// the scripted keyboard, and any other consumer of refreshes and sound (a sink).
#ifndef INTRO_HOST_VIRTUAL_HOST_H_
#define INTRO_HOST_VIRTUAL_HOST_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/audio_convert.h"
#include "host/output_file.h"
#include "host/png_encoder.h"
#include "host/watch.h"
#include "host/wav_file.h"
#include "machine/host_interface.h"

namespace intro::host {

struct ScancodeEvent {
  double ms;
  uint8_t code;
};

// A consumer of rendered refreshes and card audio (the video recorder).
class RefreshSink {
 public:
  virtual ~RefreshSink() = default;
  virtual bool wants_pixels() const { return true; }
  virtual void Frame(const machine::Refresh& refresh) = 0;
  virtual void Audio(const int16_t* frames, int count, SampleRateConverter::Rate card_rate) = 0;
  virtual void Scene(const char* name, double ms) = 0;
  // Runs that start at a scene: output begins at machine time `ms`, where `held` is
  // the refresh on the screen (null when nothing has been shown yet).
  virtual void Begin(double /*ms*/, const machine::Refresh* /*held*/) {}
};

class VirtualHost final : public machine::Host {
 public:
  struct Options {
    std::string frames_dir;  // empty: no frames
    uint64_t range_from = 0;
    uint64_t range_to = UINT64_MAX;
    std::string wav_path;  // empty: no sound file
    int wav_rate = 48000;
    std::vector<ScancodeEvent> scancodes;
    RefreshSink* sink = nullptr;
    // Non-empty: nothing is written before this scene's start.
    std::string start_scene;
    // Draws the progress line (not owned; may be null).
    ProgressLine* progress = nullptr;
    bool paced = false;  // the progress line shows the pace (the encoder's)
  };
  explicit VirtualHost(Options options);
  ~VirtualHost() override;
  // Opens the outputs; on failure returns a one-line description.
  std::string Open();
  // Completes the outputs and gives them their names; false when something could
  // not be written (error() says what).
  bool Close();
  // Drops every output (a run that was cut short).
  void Discard();
  // The first write failure, "cannot write PATH: REASON"; the show is then asked to
  // end and nothing more is written.
  const std::string& error() const { return error_; }
  // The last refresh index the show presented (-1: none).
  int64_t last_index() const { return last_index_; }

  bool live() const override { return false; }
  bool wants_pixels() const override {
    return (started_ && !options_.frames_dir.empty()) ||
           (options_.sink != nullptr && options_.sink->wants_pixels());
  }
  void Present(const machine::Refresh& refresh) override;
  void CardAudio(const int16_t* frames, int count, int active_voices) override;
  int NextScancode(double ms) override;
  void SceneStarted(const char* name, double ms) override;

  // Whether output has begun (the start scene was reached) and where.
  bool started() const { return started_; }
  double start_ms() const { return start_ms_; }
  uint64_t refreshes_written() const { return refreshes_written_; }
  uint64_t frame_bytes() const { return frame_bytes_; }  // PNG bytes written
  double wav_seconds() const { return wav_ != nullptr ? wav_->seconds() : wav_seconds_; }
  double last_ms() const { return last_ms_; }

 private:
  void Fail(const std::string& error);

  Options options_;
  OutputFolder frames_;
  std::unique_ptr<PngFramePipeline> pngs_;  // encodes and writes the frames' PNGs
  std::string shown_dir_;                   // the frames folder as messages name it
  OutputFile csv_;
  std::unique_ptr<WavWriter> wav_;
  std::string error_;
  int64_t last_index_ = -1;
  size_t next_scancode_ = 0;
  bool started_ = true;
  double start_ms_ = 0;
  double last_ms_ = 0;
  uint64_t refreshes_written_ = 0;
  uint64_t frame_bytes_ = 0;
  double wav_seconds_ = 0;
  std::string scene_;
  // The last refresh before the start scene, for a sink that begins with it.
  bool have_held_ = false;
  machine::Refresh held_{};
  std::vector<uint8_t> held_pixels_, held_dac_;
};

// Parses "MS:HEX[,MS:HEX...]"; false on malformed text.
bool ParseScancodes(const std::string& text, std::vector<ScancodeEvent>* out);

}  // namespace intro::host

#endif  // INTRO_HOST_VIRTUAL_HOST_H_
