#include "host/virtual_host.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "host/png_file.h"
#include "host/terminal.h"
#include "machine/control.h"
#include "machine/gf1.h"
#include "machine/ports.h"

namespace intro::host {

namespace {

// The names a frames run writes: frames.csv and NNNNNN.png.
bool FramesRunName(const std::string& name) {
  if (name == "frames.csv") return true;
  return name.size() == 10 && name.ends_with(".png") && name.find_first_not_of("0123456789") == 6;
}

}  // namespace

VirtualHost::VirtualHost(Options options)
    : options_(std::move(options)), started_(options_.start_scene.empty()) {}

VirtualHost::~VirtualHost() { Discard(); }

std::string VirtualHost::Open() {
  if (!options_.frames_dir.empty()) {
    shown_dir_ = options_.frames_dir;
    while (shown_dir_.size() > 1 && shown_dir_.back() == '/') shown_dir_.pop_back();
    if (!frames_.Open(options_.frames_dir, FramesRunName, "frames.csv", "frames"))
      return frames_.error();
    if (!csv_.OpenInPartialFolder(frames_.partial() + "/frames.csv", shown_dir_ + "/frames.csv")) {
      return csv_.error();
    }
    const char kHeading[] = "index,ms,layout,scene\n";
    csv_.Write(kHeading, sizeof kHeading - 1);
    pngs_ = std::make_unique<PngFramePipeline>();
  }
  if (!options_.wav_path.empty()) {
    wav_ = std::make_unique<WavWriter>(options_.wav_path, options_.wav_rate);
    if (!wav_->ok()) return wav_->error();
    if (!started_) wav_->HoldOutput();
  }
  return "";
}

bool VirtualHost::Close() {
  if (pngs_ != nullptr) {
    if (!pngs_->Finish()) Fail(pngs_->error());
    frame_bytes_ = pngs_->bytes_written();
  }
  if (error_.empty() && wav_ != nullptr) {
    const bool closed = wav_->Close();
    wav_seconds_ = wav_->seconds();
    if (!closed) Fail(wav_->error());
  }
  if (error_.empty() && csv_.is_open() && !csv_.Commit()) Fail(csv_.error());
  if (error_.empty() && !options_.frames_dir.empty() && !frames_.Commit()) Fail(frames_.error());
  const bool ok = error_.empty();
  Discard();
  return ok;
}

void VirtualHost::Discard() {
  pngs_.reset();  // its last files are written before the folder goes
  if (wav_ != nullptr) wav_->Discard();
  wav_.reset();
  csv_.Discard();
  frames_.Discard();
}

void VirtualHost::Fail(const std::string& error) {
  if (!error_.empty()) return;
  error_ = error;
  machine::HoldEscape();
}

void VirtualHost::Present(const machine::Refresh& refresh) {
  if (!started_) {
    if (options_.sink != nullptr && options_.sink->wants_pixels()) {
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
  if (options_.sink != nullptr) options_.sink->Frame(refresh);
  if (!error_.empty() || !csv_.is_open() || refresh.index < options_.range_from ||
      refresh.index > options_.range_to) {
    return;
  }
  ++refreshes_written_;
  char name[32];
  std::snprintf(name, sizeof name, "/%06" PRIu64 ".png", refresh.index);
  // A write that failed stops the run at the next refresh.
  if (pngs_->failed()) {
    Fail(pngs_->error());
    return;
  }
  pngs_->Submit(frames_.partial() + name, shown_dir_ + name, refresh.width, refresh.height,
                refresh.pixels, refresh.dac);
  char row[160];
  const int n =
      std::snprintf(row, sizeof row, "%" PRIu64 ",%.3f,%s,%s\n", refresh.index, refresh.ms,
                    refresh.layout == machine::Layout::kLines400 ? "400" : "13h", refresh.scene);
  if (!csv_.Write(row, static_cast<size_t>(std::min<int>(n, sizeof row - 1)))) Fail(csv_.error());
}

void VirtualHost::CardAudio(const int16_t* frames, int count, int active_voices) {
  const SampleRateConverter::Rate rate{machine::Gf1::kClockHz, active_voices};
  if (wav_ != nullptr && error_.empty()) {
    wav_->Put(frames, count, rate);
    if (!wav_->ok()) Fail(wav_->error());
  }
  if (options_.sink != nullptr) options_.sink->Audio(frames, count, rate);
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
    if (wav_ != nullptr) wav_->StartAt(ms);
    if (options_.sink != nullptr) options_.sink->Begin(ms, have_held_ ? &held_ : nullptr);
  }
  if (started_ && options_.sink != nullptr) options_.sink->Scene(name, ms);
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
