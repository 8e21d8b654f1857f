#include "host/virtual_host.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/terminal.h"
#include "host/watch.h"
#include "machine/control.h"
#include "machine/ports.h"

namespace intro::host {

namespace {

constexpr double kNotYet = std::numeric_limits<double>::quiet_NaN();

}  // namespace

VirtualHost::VirtualHost(Options options)
    : options_(std::move(options)),
      started_(options_.start_scene.empty() && !options_.from.given()),
      refresh_ms_(1000.0 / options_.fps),
      from_ms_(Resolved(options_.from)),
      to_ms_(options_.to.given() ? Resolved(options_.to)
                                 : std::numeric_limits<double>::infinity()) {
  for (const Sink* sink : options_.sinks) {
    frames_want_pixels_ |= sink->wants_pixels();
    begin_wants_held_ |= sink->wants_held();
  }
  if (started_) {
    for (Sink* sink : options_.sinks) sink->Begin(0, nullptr);
    if (!std::isinf(to_ms_)) {
      for (Sink* sink : options_.sinks) sink->End(to_ms_);
    }
  }
}

double VirtualHost::Resolved(const TimePoint& point) const {
  return point.given() && point.scene < 0 ? point.ms : kNotYet;
}

bool VirtualHost::wants_pixels() const {
  if (started_) return !ended_ && frames_want_pixels_;
  // Any refresh may be the last before the start scene.
  if (!options_.start_scene.empty()) return begin_wants_held_;
  if (!begin_wants_held_ && !frames_want_pixels_) return false;
  // Before --from, only the refreshes that may be on the screen there or the first one
  // after it: those within a refresh of it, or a scene's first when --from counts from it.
  if (std::isnan(from_ms_)) return scene_awaited_ && SceneIndex(scene_) == options_.from.scene;
  return machine::MachineMilliseconds() + refresh_ms_ + 1 >= from_ms_;
}

void VirtualHost::CheckSinks() {
  if (!error_.empty()) return;
  for (const Sink* sink : options_.sinks) {
    if (std::string problem = sink->problem(); !problem.empty()) {
      error_ = std::move(problem);
      machine::HoldEscape();  // nothing more is written; the show ends in order
      return;
    }
  }
}

void VirtualHost::StartOutput(double ms, const machine::Refresh* held) {
  started_ = true;
  start_ms_ = ms;
  for (Sink* sink : options_.sinks) sink->Begin(ms, held);
  if (!std::isnan(to_ms_) && !std::isinf(to_ms_)) {
    for (Sink* sink : options_.sinks) sink->End(to_ms_);
  }
}

void VirtualHost::StartAtTime(const machine::Refresh* held) {
  StartOutput(from_ms_, held);
  // Within a scene: that scene first, as it runs where output begins.
  if (!scene_.empty()) {
    for (Sink* sink : options_.sinks) sink->Scene(scene_.c_str(), from_ms_);
  }
  CheckSinks();
}

void VirtualHost::Hold(const machine::Refresh& refresh) {
  held_ = refresh;
  held_pixels_.assign(refresh.pixels, refresh.pixels + refresh.width * refresh.height);
  held_dac_.assign(refresh.dac, refresh.dac + 768);
  held_.pixels = held_pixels_.data();
  held_.dac = held_dac_.data();
  have_held_ = true;
}

void VirtualHost::StopIfComplete() {
  if (machine::InterruptsDisabledHere()) return;  // at a later refresh
  if (!ended_before_start_) {
    for (const Sink* sink : options_.sinks) {
      if (!sink->complete()) return;
    }
  }
  throw OutputComplete{};
}

bool VirtualHost::BeginsNow(double ms) {
  if (started_ || ended_before_start_ || !(ms >= from_ms_)) return false;
  if (to_ms_ <= from_ms_) {
    ended_before_start_ = true;  // --to came first
    return false;
  }
  return true;
}

void VirtualHost::Present(const machine::Refresh& refresh) {
  shown_ms_ = refresh.ms;
  if (scene_awaited_) {
    // A scene's first refresh: the times measured from it are known now.
    scene_awaited_ = false;
    const int scene = SceneIndex(scene_);
    if (options_.from.scene == scene) from_ms_ = refresh.ms + options_.from.ms;
    if (options_.to.scene == scene) {
      to_ms_ = refresh.ms + options_.to.ms;
      if (started_) {
        for (Sink* sink : options_.sinks) sink->End(to_ms_);
      }
    }
  }
  if (!started_ && refresh.ms >= to_ms_) ended_before_start_ = true;
  if (BeginsNow(refresh.ms)) {
    // Shown right where output begins, this refresh is the one on the screen then.
    const bool at_start = refresh.ms == from_ms_;
    StartAtTime(at_start ? &refresh : have_held_ ? &held_ : nullptr);
    if (at_start) return;
  }
  if (!started_) {
    if (ended_before_start_) {
      StopIfComplete();
    } else if (begin_wants_held_ && wants_pixels()) {
      Hold(refresh);
    }
    return;
  }
  if (ended_ || refresh.ms >= to_ms_) {
    ended_ = true;
    StopIfComplete();
    return;
  }
  last_index_ = static_cast<int64_t>(refresh.index);
  last_ms_ = refresh.ms;
  if (options_.progress != nullptr) options_.progress->Update(refresh.ms, scene_, options_.paced);
  if (!error_.empty()) return;
  for (Sink* sink : options_.sinks) sink->Frame(refresh);
  CheckSinks();
}

void VirtualHost::CardAudio(const int16_t* frames, int count, machine::SampleRate rate) {
  // Sound that runs past --from: output begins before it comes, with the refresh on the
  // screen then (the next one is shown after it).
  const double now = machine::MachineMilliseconds();
  if (now > from_ms_ && BeginsNow(now)) StartAtTime(have_held_ ? &held_ : nullptr);
  if (!error_.empty()) return;
  for (Sink* sink : options_.sinks) sink->Sound(frames, count, rate);
  CheckSinks();
}

// The scripted events queue as the keyboard's would: one comes out per call, the
// oldest first, once machine time has reached it.
int VirtualHost::NextScancode(double ms) {
  if (PendingSignal() != 0) return kEscMake;  // Ctrl+C or SIGTERM: the show's own Esc path
  if (next_scancode_ == options_.scancodes.size() || options_.scancodes[next_scancode_].ms > ms) {
    return -1;
  }
  return options_.scancodes[next_scancode_++].code;
}

void VirtualHost::SceneStarted(const char* name, double ms) {
  scene_ = name;
  scene_awaited_ = true;
  if (!started_ && !ended_before_start_ && options_.start_scene == name) {
    StartOutput(ms, have_held_ ? &held_ : nullptr);
  }
  if (started_ && error_.empty()) {
    for (Sink* sink : options_.sinks) sink->Scene(name, ms);
  }
}

bool ParseTimePoint(const std::string& text, TimePoint* out) {
  TimePoint point;
  point.text = text;
  std::string seconds = text;
  if (const size_t plus = text.find('+'); plus != std::string::npos || SceneIndex(text) >= 0) {
    point.scene = SceneIndex(text.substr(0, plus));
    if (point.scene < 0) return false;
    seconds = plus == std::string::npos ? "0" : text.substr(plus + 1);
  }
  // Plain decimal seconds (no sign, exponent, nan or inf), a digit on each side of a
  // point, at most a day.
  const size_t point_at = seconds.find('.');
  if (seconds.empty() || seconds.find_first_not_of("0123456789.") != std::string::npos ||
      point_at == 0 || point_at + 1 == seconds.size() ||
      (point_at != std::string::npos && seconds.find('.', point_at + 1) != std::string::npos)) {
    return false;
  }
  const double value = std::strtod(seconds.c_str(), nullptr);
  if (!(value <= 86400)) return false;
  point.ms = value * 1000;
  *out = std::move(point);
  return true;
}

bool SurelyBefore(const TimePoint& a, const TimePoint& b) {
  if (a.scene < 0 && b.scene < 0) return a.ms < b.ms;
  if (a.scene >= 0 && b.scene >= 0) return a.scene < b.scene || (a.scene == b.scene && a.ms < b.ms);
  return false;
}

bool ParseScancodes(const std::string& text, std::vector<ScancodeEvent>* out) {
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t comma = std::min(text.find(',', pos), text.size());
    const std::string item = text.substr(pos, comma - pos);
    const size_t colon = item.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == item.size()) return false;
    char* end = nullptr;
    // Plain decimal milliseconds only (no signs, exponents, hexadecimal, nan or inf).
    if (item.find_first_not_of("0123456789.:abcdefABCDEF") != std::string::npos ||
        item.substr(0, colon).find_first_not_of("0123456789.") != std::string::npos) {
      return false;
    }
    const double ms = std::strtod(item.c_str(), &end);
    if (end != item.c_str() + colon || !std::isfinite(ms) || ms < 0) return false;
    const unsigned long code = std::strtoul(item.c_str() + colon + 1, &end, 16);
    if (*end != 0 || code > 0xFF) return false;
    out->push_back({ms, static_cast<uint8_t>(code)});
    pos = comma + 1;
  }
  std::stable_sort(out->begin(), out->end(),
                   [](const ScancodeEvent& a, const ScancodeEvent& b) { return a.ms < b.ms; });
  return true;
}

}  // namespace intro::host
