// The video encoder: the ffmpeg executable as a child process, fed yuv420p frames on
// a pipe, muxing them with a finished sound file and a chapter list into a video file.
#ifndef INTRO_HOST_RECORD_ENCODER_H_
#define INTRO_HOST_RECORD_ENCODER_H_

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace intro::host {

// The first executable regular file `name` on the PATH (an empty entry is the current
// directory, as the shell takes it); empty when there is none.
std::string FindOnPath(const std::string& name);

// The files go to the child as open descriptors, made and held by this process: the
// child opens no name anyone else could have placed.
struct EncoderJob {
  std::string executable;  // ffmpeg
  int width = 0, height = 0, fps = 0;
  int sound_fd = -1;                     // the finished WAV
  int sound_rate = 48000;                // its sample rate
  int chapters_fd = -1;                  // ffmetadata with one chapter per scene
  std::vector<std::string> format_args;  // codecs, quality and container (RecordFormat)
  int output_fd = -1;                    // the file to write (empty)
  std::string output_shown;              // its name in messages
  int threads = 0;                       // the encoder's threads; 0: its own choice
};

// The descriptors the child finds its files on.
constexpr int kEncoderOutputFd = 3, kEncoderSoundFd = 4, kEncoderChaptersFd = 5;

// ffmpeg's command line for a job, argument by argument.
std::vector<std::string> EncoderArguments(const EncoderJob& job);

// ffmpeg's first message as a reason of one line: its files named as the job names
// them, its context tags left out; "" when there is none.
std::string EncoderReason(const std::string& messages, const std::string& output_shown);

// Every wait on the child is bounded and gives way to a signal; the child dies with
// this process however it ends. What the child prints is kept, not shown: a message
// is a failure even where its exit status says success.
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
  // Writes one yuv420p frame (width x height x 3 / 2 bytes); false from the first
  // problem on.
  bool WriteFrame(const uint8_t* yuv, size_t bytes);
  // Closes the pipe and waits; true when every frame went in, the child succeeded and
  // printed nothing.
  bool Finish();
  // Stops the child (a recording cut short): asked first, then forced.
  void Abort();
  // Empty while all is well; otherwise why the encoding failed ("interrupted" for a
  // signal, "ffmpeg: REASON" in the child's words where it gave any).
  const std::string& problem() const { return problem_; }

 private:
  static constexpr int kPollMs = 100;
  void ClosePipe();
  // The child's reason so far, "" for none.
  std::string Reason() const;

  pid_t child_ = -1;
  int pipe_ = -1;
  int messages_ = -1;  // the child's standard output and error, in memory
  bool broken_pipe_ = false;
  std::string output_shown_;
  std::string problem_;
};

}  // namespace intro::host

#endif  // INTRO_HOST_RECORD_ENCODER_H_
