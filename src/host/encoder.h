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

class Encoder {
 public:
  Encoder() = default;
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Starts the child; false when it cannot be started.
  bool Start(const EncoderJob& job);
  // Writes one width x height x 3 frame; false once the pipe is broken.
  bool WriteFrame(const uint8_t* rgb, size_t bytes);
  // Closes the pipe and waits; true when every frame went in and the child succeeded.
  bool Finish();
  // Stops the child at once (a recording cut short).
  void Abort();

 private:
  void ClosePipe();

  pid_t child_ = -1;
  int pipe_ = -1;
  bool write_failed_ = false;
};

}  // namespace intro::host

#endif  // INTRO_HOST_ENCODER_H_
