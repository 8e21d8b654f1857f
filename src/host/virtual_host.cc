#include "host/virtual_host.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/terminal.h"
#include "machine/control.h"
#include "machine/ports.h"

namespace intro::host {

VirtualHost::VirtualHost(Options options)
    : options_(std::move(options)), started_(options_.start_scene.empty()) {
  for (const Sink* sink : options_.sinks) {
    frames_want_pixels_ |= sink->wants_pixels();
    begin_wants_held_ |= sink->wants_held();
  }
  if (started_) {
    for (Sink* sink : options_.sinks) sink->Begin(0, nullptr);
  }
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

void VirtualHost::Present(const machine::Refresh& refresh) {
  if (!started_) {
    if (begin_wants_held_) {
      held_ = refresh;
      held_pixels_.assign(refresh.pixels, refresh.pixels + refresh.width * refresh.height);
      held_dac_.assign(refresh.dac, refresh.dac + 768);
      held_.pixels = held_pixels_.data();
      held_.dac = held_dac_.data();
      have_held_ = true;
    }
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
  if (!started_ && options_.start_scene == name) {
    started_ = true;
    start_ms_ = ms;
    for (Sink* sink : options_.sinks) sink->Begin(ms, have_held_ ? &held_ : nullptr);
  }
  if (started_ && error_.empty()) {
    for (Sink* sink : options_.sinks) sink->Scene(name, ms);
  }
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
