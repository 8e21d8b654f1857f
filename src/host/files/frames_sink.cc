#include "host/files/frames_sink.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "host/progress.h"
#include "host/terminal.h"

namespace intro::host {
namespace {

// The names a frames run writes: frames.csv and NNNNNN.png.
bool FramesRunName(const std::string& name) {
  if (name == "frames.csv") return true;
  return name.size() == 10 && name.ends_with(".png") && name.find_first_not_of("0123456789") == 6;
}

}  // namespace

FramesSink::FramesSink(std::string dir, uint64_t range_from, uint64_t range_to)
    : dir_(std::move(dir)), range_from_(range_from), range_to_(range_to) {}

FramesSink::~FramesSink() { Discard(); }

std::string FramesSink::Open() {
  shown_dir_ = dir_;
  while (shown_dir_.size() > 1 && shown_dir_.back() == '/') shown_dir_.pop_back();
  if (!folder_.Open(dir_, FramesRunName, "frames.csv", "frames")) return folder_.error();
  if (!csv_.OpenInPartialFolder(folder_.partial() + "/frames.csv", shown_dir_ + "/frames.csv")) {
    return csv_.error();
  }
  const char kHeading[] = "index,ms,layout,scene\n";
  csv_.Write(kHeading, sizeof kHeading - 1);
  pngs_ = std::make_unique<PngFramePipeline>();
  return "";
}

void FramesSink::Fail(const std::string& problem) {
  if (problem_.empty()) problem_ = problem;
}

void FramesSink::Frame(const machine::Refresh& refresh) {
  if (!problem_.empty() || refresh.index < range_from_ || refresh.index > range_to_) return;
  // A write that failed stops the run at the next refresh.
  if (pngs_->failed()) {
    Fail(pngs_->error());
    return;
  }
  ++refreshes_written_;
  char name[32];
  std::snprintf(name, sizeof name, "/%06" PRIu64 ".png", refresh.index);
  pngs_->Submit(folder_.partial() + name, shown_dir_ + name, refresh.width, refresh.height,
                refresh.pixels, refresh.dac);
  char row[160];
  const int n =
      std::snprintf(row, sizeof row, "%" PRIu64 ",%.3f,%s,%s\n", refresh.index, refresh.ms,
                    refresh.layout == machine::Layout::kLines400 ? "400" : "13h", refresh.scene);
  if (!csv_.Write(row, static_cast<size_t>(std::min<int>(n, sizeof row - 1)))) Fail(csv_.error());
}

bool FramesSink::Finish() {
  if (!pngs_->Finish()) Fail(pngs_->error());
  bytes_ = pngs_->bytes_written();
  if (problem_.empty() && !csv_.Commit()) Fail(csv_.error());
  return problem_.empty();
}

bool FramesSink::Commit() {
  if (!folder_.Commit()) Fail(folder_.error());
  return problem_.empty();
}

void FramesSink::Discard() {
  pngs_.reset();  // its last files are written before the folder goes
  csv_.Discard();
  folder_.Discard();
}

std::string FramesSink::Written() const {
  char line[512];
  std::snprintf(line, sizeof line, "wrote %llu refresh%s to %s (%s)",
                static_cast<unsigned long long>(refreshes_written_),
                refreshes_written_ == 1 ? "" : "es", Quoted(dir_).c_str(),
                FormatSize(static_cast<double>(bytes_)).c_str());
  return line;
}

}  // namespace intro::host
