// The self-updating progress line of long runs (--frames, --wav, --record) and the
// figures of their final lines.
#ifndef INTRO_HOST_PROGRESS_H_
#define INTRO_HOST_PROGRESS_H_

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace intro::host {

// m:ss for durations and positions (hours as h:mm:ss).
std::string FormatClock(double seconds);
// "31.9 MiB", "512 KiB", "800 B".
std::string FormatSize(double bytes);

struct ProgressFigures {
  std::string_view phase;  // "" or a pass name ("sound", "video")
  double fraction = 0;     // of the work, 0..1
  std::string_view scene;  // "" during the black wait
  double elapsed_s = 0;
  double remaining_s = -1;  // < 0: not known yet
  double pace = 0;          // > 0: machine seconds encoded per second ("--record")
};
// "video 42% swinging, 0:12 elapsed, 0:16 left, encoder 3.1x real time"
std::string FormatProgress(const ProgressFigures& figures);

// One self-updating line on a terminal: redrawn a few times a second, cleared before
// other output, and a final line. Writes nothing at all when the stream is not a
// terminal, so logs and scripts see only what goes wrong.
class ProgressLine {
 public:
  // `stream` is usually stderr; `work_ms` is the machine time the run covers, from
  // `from_ms` on.
  ProgressLine(std::FILE* stream, double from_ms, double work_ms);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool active() const { return active_; }
  void set_phase(std::string_view phase) { phase_ = phase; }
  void set_work(double from_ms, double work_ms);
  // Machine time reached and the running scene; `paced` adds the encoder's pace.
  void Update(double ms, std::string_view scene, bool paced = false);
  // Removes the line (before the final line or any other output).
  void Clear();
  // The run's last word on what it wrote, in place of the line (on a terminal only,
  // like the line itself).
  void Finish(const std::string& text);
  // Called once before the first line is drawn (ends an open prompt line).
  void set_before_first(void (*hook)(void*), void* context) {
    before_first_ = hook;
    hook_context_ = context;
  }

 private:
  double Seconds() const;

  std::FILE* stream_;
  bool active_;
  bool drawn_ = false;
  bool first_ = true;
  double from_ms_, work_ms_;
  std::string phase_;
  std::chrono::steady_clock::time_point start_;
  double last_draw_s_ = -1;
  void (*before_first_)(void*) = nullptr;
  void* hook_context_ = nullptr;
};

}  // namespace intro::host

#endif  // INTRO_HOST_PROGRESS_H_
