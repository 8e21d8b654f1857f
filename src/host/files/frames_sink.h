// --frames: one indexed PNG per refresh and frames.csv in a folder that takes its name
// once every file is written.
#ifndef INTRO_HOST_FILES_FRAMES_SINK_H_
#define INTRO_HOST_FILES_FRAMES_SINK_H_

#include <cstdint>
#include <memory>
#include <string>

#include "host/files/output_file.h"
#include "host/files/png_encoder.h"
#include "host/virtual_host.h"

namespace intro::host {

class FramesSink final : public Sink {
 public:
  // Refreshes `range_from` to `range_to` (by index) go into the folder `dir`.
  FramesSink(std::string dir, uint64_t range_from = 0, uint64_t range_to = UINT64_MAX);
  ~FramesSink() override;

  std::string Open() override;
  bool wants_pixels() const override { return true; }
  void Frame(const machine::Refresh& refresh) override;
  std::string problem() const override { return problem_; }
  uint64_t first_refresh() const override { return range_from_; }
  bool Finish() override;
  bool Commit() override;
  void Discard() override;
  // "wrote 11648 refreshes to DIR (271.2 MiB)"
  std::string Written() const override;

  uint64_t refreshes_written() const { return refreshes_written_; }

 private:
  void Fail(const std::string& problem);

  std::string dir_;
  uint64_t range_from_, range_to_;
  OutputFolder folder_;
  std::string shown_dir_;  // the folder as messages name it
  OutputFile csv_;
  std::unique_ptr<PngFramePipeline> pngs_;  // encodes and writes the PNGs
  std::string problem_;
  uint64_t refreshes_written_ = 0;
  uint64_t bytes_ = 0;  // PNG bytes written
};

}  // namespace intro::host

#endif  // INTRO_HOST_FILES_FRAMES_SINK_H_
