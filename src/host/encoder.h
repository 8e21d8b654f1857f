// The video encoder: the ffmpeg executable as a child process, fed raw RGB frames on
// a pipe, muxing them with a finished sound file and a chapter list into a video file.
#ifndef INTRO_HOST_ENCODER_H_
#define INTRO_HOST_ENCODER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace intro::host {

// The first executable regular file `name` on the PATH (an empty entry is the current
// directory, as the shell takes it); empty when there is none.
std::string FindOnPath(const std::string& name);

struct EncoderJob {
  std::string executable;  // ffmpeg
  int width = 0, height = 0, fps = 0;
  std::string sound_path;                // the finished WAV
  int sound_rate = 48000;                // its sample rate
  std::string chapters_path;             // ffmetadata with one chapter per scene
  std::vector<std::string> format_args;  // codecs, quality and container (RecordFormat)
  std::string output_path;               // the file to write
};

// ffmpeg's command line for a job, argument by argument.
std::vector<std::string> EncoderArguments(const EncoderJob& job);

// Every wait on the child is bounded and gives way to a signal; the child dies with
// this process however it ends.
class Encoder {
 public:
  // An encoder that takes no bytes for this long is taken as stuck.
  static constexpr int kStallSeconds = 15;
  // Time it has to finish the file once it has every frame.
  static constexpr double kFinishSeconds = 120;

  Encoder() = default;
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Starts the child; false when it cannot be started.
  bool Start(const EncoderJob& job);
  // Writes one width x height x 3 frame; false from the first problem on.
  bool WriteFrame(const uint8_t* rgb, size_t bytes);
  // Closes the pipe and waits; true when every frame went in and the child succeeded.
  bool Finish();
  // Stops the child (a recording cut short): asked first, then forced.
  void Abort();
  // Empty while all is well; otherwise why the encoding failed ("interrupted" for a
  // signal).
  const std::string& problem() const { return problem_; }

 private:
  static constexpr int kPollMs = 100;
  void ClosePipe();

  pid_t child_ = -1;
  int pipe_ = -1;
  std::string problem_;
};

}  // namespace intro::host

#endif  // INTRO_HOST_ENCODER_H_
