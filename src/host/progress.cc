#include "host/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace intro::host {

std::string FormatClock(double seconds) {
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string FormatSize(double bytes) {
  char text[32];
  if (bytes >= 1024.0 * 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.2f GiB", bytes / (1024.0 * 1024 * 1024));
  } else if (bytes >= 1024.0 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024));
  } else if (bytes >= 1024.0) {
    std::snprintf(text, sizeof text, "%.0f KiB", bytes / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  }
  return text;
}

std::string FormatProgress(const ProgressFigures& f) {
  std::string line;
  if (!f.phase.empty()) {
    line += f.phase;
    line += ' ';
  }
  const int percent = static_cast<int>(std::clamp(f.fraction, 0.0, 1.0) * 100.0);
  line += std::to_string(percent) + "%";
  if (!f.scene.empty()) {
    line += ' ';
    line += f.scene;
  }
  line += ", " + FormatClock(f.elapsed_s) + " elapsed";
  if (f.remaining_s >= 0) line += ", " + FormatClock(f.remaining_s) + " left";
  if (f.pace > 0) {
    char pace[48];
    std::snprintf(pace, sizeof pace, ", encoder %.1fx real time", f.pace);
    line += pace;
  }
  return line;
}

ProgressLine::ProgressLine(std::FILE* stream, double from_ms, double work_ms)
    : stream_(stream),
      active_(stream != nullptr && isatty(fileno(stream)) == 1),
      from_ms_(from_ms),
      work_ms_(work_ms),
      start_(std::chrono::steady_clock::now()) {}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::set_work(double from_ms, double work_ms) {
  from_ms_ = from_ms;
  work_ms_ = work_ms;
  start_ = std::chrono::steady_clock::now();
  last_draw_s_ = -1;
}

double ProgressLine::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void ProgressLine::Update(double ms, std::string_view scene, bool paced) {
  if (!active_) return;
  const double now = Seconds();
  if (last_draw_s_ >= 0 && now - last_draw_s_ < 0.2) return;
  last_draw_s_ = now;
  if (first_) {
    first_ = false;
    if (before_first_ != nullptr) before_first_(hook_context_);
  }
  ProgressFigures f;
  f.phase = phase_;
  const double done_ms = std::max(0.0, ms - from_ms_);
  // The estimate of the run's length may be short: never claim the end before it.
  f.fraction = work_ms_ > 0 ? std::min(0.99, done_ms / work_ms_) : 0;
  f.scene = scene;
  f.elapsed_s = now;
  if (f.fraction > 0.01 && now > 0.3) f.remaining_s = now * (1 - f.fraction) / f.fraction;
  if (paced && now > 0.3) f.pace = done_ms / 1000.0 / now;
  const std::string text = FormatProgress(f);
  std::fprintf(stream_, "\r\x1b[Kintro: %s", text.c_str());
  std::fflush(stream_);
  drawn_ = true;
}

void ProgressLine::Finish(const std::string& text) {
  if (!active_) return;
  Clear();
  std::fprintf(stream_, "intro: %s\n", text.c_str());
  std::fflush(stream_);
}

void ProgressLine::Clear() {
  if (!drawn_) return;
  std::fputs("\r\x1b[K", stream_);
  std::fflush(stream_);
  drawn_ = false;
}

}  // namespace intro::host
