// A 16-bit stereo WAV file written as the card renders, converted to the file's rate.
#ifndef INTRO_HOST_FILES_WAV_FILE_H_
#define INTRO_HOST_FILES_WAV_FILE_H_

#include <cstdint>
#include <string>

#include "host/audio_convert.h"
#include "host/files/output_file.h"

namespace intro::host {

// The file takes its name only when Close completes it; until then, and after any
// failure, there is none.
class WavWriter {
 public:
  // Messages name the file as `shown` (default: `path`). A `scratch` file is a working
  // file beside `path` for another program to read (fd()): Close completes it, and it
  // goes with the writer.
  WavWriter(const std::string& path, int rate, const std::string& shown = "", bool scratch = false);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  // False from the first failure on.
  bool ok() const { return file_.is_open() && !file_.failed(); }
  // "cannot write PATH: REASON" once !ok().
  const std::string& error() const { return file_.error(); }
  void Put(const int16_t* card_frames, int count, machine::SampleRate card_rate);
  // Keeps the file empty while the card's output goes on being converted, until
  // StartAt names the machine time of the first sample to keep: the file then holds
  // the same samples a run written from the start holds from that time on.
  void HoldOutput() { keep_from_ = UINT64_MAX; }
  void StartAt(double ms);
  double seconds() const { return static_cast<double>(frames_written_) / rate(); }
  // Ends the sound and finishes the header. With `total_frames` >= 0 the file is
  // brought to that many frames: silence added or the excess cut. False when the file
  // could not be completed.
  bool Finish(int64_t total_frames = -1);
  // Gives the finished file its name (a working file stays open for its reader).
  bool Commit() { return file_.Commit(); }
  bool Close(int64_t total_frames = -1) { return Finish(total_frames) && Commit(); }
  // Drops the file.
  void Discard() { file_.Discard(); }
  int rate() const { return converter_.output_rate(); }
  int fd() const { return file_.fd(); }

 private:
  void Drain(int64_t limit);
  OutputFile file_;
  SampleRateConverter converter_;
  uint64_t frames_written_ = 0;
  uint64_t frames_taken_ = 0;  // from the converter, written or not
  uint64_t keep_from_ = 0;     // first converted frame that goes into the file
};

}  // namespace intro::host

#endif  // INTRO_HOST_FILES_WAV_FILE_H_
