#include "host/files/png_encoder.h"

#include <libdeflate.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>

#include "host/dac.h"
#include "host/files/output_file.h"
#include "host/processors.h"

namespace intro::host {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

void PutBigEndian32(uint32_t v, uint8_t* out) {
  out[0] = static_cast<uint8_t>(v >> 24);
  out[1] = static_cast<uint8_t>(v >> 16);
  out[2] = static_cast<uint8_t>(v >> 8);
  out[3] = static_cast<uint8_t>(v);
}

// Completes the chunk whose `length` data bytes are already in place behind 8 reserved
// bytes at `start`: its length, type and CRC. Returns where the next chunk starts.
size_t CloseChunk(uint8_t* out, size_t start, const char type[4], size_t length) {
  uint8_t* head = out + start;
  PutBigEndian32(static_cast<uint32_t>(length), head);
  std::memcpy(head + 4, type, 4);
  PutBigEndian32(libdeflate_crc32(0, head + 4, length + 4), head + 8 + length);
  return start + 12 + length;
}

}  // namespace

IndexedPngEncoder::IndexedPngEncoder(int level) : compressor_(libdeflate_alloc_compressor(level)) {
  if (compressor_ == nullptr) throw std::bad_alloc();
}

IndexedPngEncoder::~IndexedPngEncoder() { libdeflate_free_compressor(compressor_); }

void IndexedPngEncoder::Encode(int width, int height, const uint8_t* pixels, const uint8_t* dac,
                               std::vector<uint8_t>* out) {
  const size_t row_bytes = static_cast<size_t>(width) + 1;
  scanlines_.resize(row_bytes * height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &scanlines_[row_bytes * y];
    row[0] = 0;  // filter type None: what suits palette images best
    std::memcpy(row + 1, pixels + static_cast<size_t>(width) * y, width);
  }
  const std::span<const uint8_t> bytes = EncodeScanlines(width, height, scanlines_.data(), dac);
  out->assign(bytes.begin(), bytes.end());
}

std::span<const uint8_t> IndexedPngEncoder::EncodeScanlines(int width, int height,
                                                            const uint8_t* scanlines,
                                                            const uint8_t* dac) {
  const size_t data_bytes = (static_cast<size_t>(width) + 1) * height;
  const size_t bound = libdeflate_zlib_compress_bound(compressor_, data_bytes);
  // Signature, IHDR (25), PLTE (780), pHYs (21), IDAT (12 and the data), IEND (12).
  const size_t most = 8 + 25 + 780 + 21 + 12 + bound + 12;
  if (file_.size() < most) file_.resize(most);
  uint8_t* out = file_.data();
  std::memcpy(out, kSignature, 8);

  uint8_t* ihdr = out + 8 + 8;
  PutBigEndian32(static_cast<uint32_t>(width), ihdr);
  PutBigEndian32(static_cast<uint32_t>(height), ihdr + 4);
  ihdr[8] = 8;   // bits per index
  ihdr[9] = 3;   // palette colour
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering
  ihdr[12] = 0;  // not interlaced
  size_t at = CloseChunk(out, 8, "IHDR", 13);

  uint8_t* colours = out + at + 8;
  for (int i = 0; i < 768; ++i) colours[i] = Expand6(dac[i]);
  at = CloseChunk(out, at, "PLTE", 768);

  const uint32_t per_x = 3u * static_cast<uint32_t>(width);
  const uint32_t per_y = 4u * static_cast<uint32_t>(height);
  const uint32_t common = std::gcd(per_x, per_y);
  PutBigEndian32(per_x / common, out + at + 8);
  PutBigEndian32(per_y / common, out + at + 12);
  out[at + 16] = 0;  // unit unknown: an aspect ratio only
  at = CloseChunk(out, at, "pHYs", 9);

  const size_t compressed =
      libdeflate_zlib_compress(compressor_, scanlines, data_bytes, out + at + 8, bound);
  at = CloseChunk(out, at, "IDAT", compressed);
  file_size_ = CloseChunk(out, at, "IEND", 0);
  return {out, file_size_};
}

std::span<const uint8_t> IndexedPngEncoder::WithPalette(const uint8_t* dac) {
  constexpr size_t kPlte = 8 + 25;  // behind the signature and IHDR
  uint8_t* out = file_.data();
  for (int i = 0; i < 768; ++i) out[kPlte + 8 + i] = Expand6(dac[i]);
  CloseChunk(out, kPlte, "PLTE", 768);
  return {out, file_size_};
}

// The one place the frames' files are written.
bool WriteFileBytes(const std::string& path, const std::string& shown, const uint8_t* data,
                    size_t size, std::string* error) {
  OutputFile file;
  if (file.OpenInPartialFolder(path, shown) && file.WriteDirect(data, size) && file.Commit()) {
    return true;
  }
  *error = file.error();
  file.Discard();
  return false;
}

PngFramePipeline::PngFramePipeline(int threads) {
  if (threads <= 0) threads = UsableProcessors();
  // Deep enough that the workers do not run dry while the show draws a slow stretch or
  // while the queuing thread waits for a processor on a busy machine (4 workers: 1.16x
  // the limit with 24 slots, 1.06x with 128, under a load of one busy loop per core),
  // and at most 128 pictures of 320x400, about 16 MiB.
  jobs_.resize(std::min<size_t>(128, static_cast<size_t>(threads) * 32));
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
}

PngFramePipeline::~PngFramePipeline() { Finish(); }

bool PngFramePipeline::SamePixels(const Job& job, int width, int height, const uint8_t* pixels) {
  if (job.width != width || job.height != height) return false;
  const size_t row_bytes = static_cast<size_t>(width) + 1;
  for (int y = 0; y < height; ++y) {
    if (std::memcmp(&job.scanlines[row_bytes * y + 1], pixels + static_cast<size_t>(width) * y,
                    width) != 0) {
      return false;
    }
  }
  return true;
}

void PngFramePipeline::Submit(const std::string& path, const std::string& shown, int width,
                              int height, const uint8_t* pixels, const uint8_t* dac) {
  if (filling_) {
    Job& job = jobs_[published_ % jobs_.size()];
    if (SamePixels(job, width, height, pixels)) {
      Colours& last = job.palettes[job.palette_count - 1];
      if (std::memcmp(last.dac.data(), dac, last.dac.size()) == 0) {
        last.files.push_back({path, shown});
        ++repeats_;
      } else {
        AddPalette(job, dac).files.push_back({path, shown});
      }
      return;
    }
    Publish();
  }
  Job& job = jobs_[published_ % jobs_.size()];
  {
    std::unique_lock lock(mutex_);
    // Every slot taken: the queuing thread helps rather than sleeps while it can.
    while (!job.free) {
      if (!own_encoder_) own_encoder_ = std::make_unique<IndexedPngEncoder>();
      if (RunQueued(lock, *own_encoder_)) continue;
      waiting_ = true;
      freed_.wait(lock, [&] { return job.free; });
      waiting_ = false;
    }
    job.free = false;
  }
  // The slot is this thread's until it is published.
  const size_t row_bytes = static_cast<size_t>(width) + 1;
  job.width = width;
  job.height = height;
  job.scanlines.resize(row_bytes * height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &job.scanlines[row_bytes * y];
    row[0] = 0;  // filter type None: what suits palette images best
    std::memcpy(row + 1, pixels + static_cast<size_t>(width) * y, width);
  }
  job.palette_count = 0;
  AddPalette(job, dac).files.push_back({path, shown});
  filling_ = true;
}

PngFramePipeline::Colours& PngFramePipeline::AddPalette(Job& job, const uint8_t* dac) {
  if (job.palette_count == job.palettes.size()) job.palettes.emplace_back();
  Colours& colours = job.palettes[job.palette_count++];
  std::memcpy(colours.dac.data(), dac, colours.dac.size());
  colours.files.clear();
  return colours;
}

void PngFramePipeline::Publish() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    ++published_;
    filling_ = false;
    // A busy worker takes the next job when it is done; another is woken only when
    // more are queued than the busy ones will soon take.
    wake = idle_ > 0 && published_ - taken_ > static_cast<uint64_t>(busy_);
  }
  if (wake) queued_.notify_one();
}

bool PngFramePipeline::RunQueued(std::unique_lock<std::mutex>& lock, IndexedPngEncoder& encoder) {
  if (taken_ == published_) return false;
  Job& job = jobs_[taken_++ % jobs_.size()];
  lock.unlock();
  uint64_t written = 0;
  std::string first_error;
  for (size_t p = 0; p < job.palette_count; ++p) {
    const Colours& colours = job.palettes[p];
    const std::span<const uint8_t> bytes =
        p == 0 ? encoder.EncodeScanlines(job.width, job.height, job.scanlines.data(),
                                         colours.dac.data())
               : encoder.WithPalette(colours.dac.data());
    for (const File& file : colours.files) {
      std::string error;
      if (WriteFileBytes(file.path, file.shown, bytes.data(), bytes.size(), &error)) {
        written += bytes.size();
      } else if (first_error.empty()) {
        first_error = std::move(error);
      }
    }
  }
  lock.lock();
  bytes_written_ += written;
  if (!first_error.empty() && !failed_) {
    failed_ = true;
    error_ = std::move(first_error);
  }
  job.free = true;
  if (waiting_ && &job == &jobs_[published_ % jobs_.size()]) freed_.notify_one();
  return true;
}

void PngFramePipeline::Work() {
  pthread_setname_np(pthread_self(), "png-encode");  // for profilers and bench/output-runs
  IndexedPngEncoder encoder;
  std::unique_lock lock(mutex_);
  ++busy_;
  for (;;) {
    if (RunQueued(lock, encoder)) continue;
    if (stopping_) break;
    --busy_;
    ++idle_;
    queued_.wait(lock, [&] { return stopping_ || taken_ < published_; });
    --idle_;
    ++busy_;
  }
  --busy_;
}

bool PngFramePipeline::Finish() {
  {
    std::unique_lock lock(mutex_);
    if (finished_) return !failed_;
    finished_ = true;
  }
  if (filling_) Publish();
  {
    // The last jobs go faster with this thread's hand too.
    std::unique_lock lock(mutex_);
    if (taken_ < published_) {
      if (own_encoder_ == nullptr) own_encoder_ = std::make_unique<IndexedPngEncoder>();
      while (RunQueued(lock, *own_encoder_)) {
      }
    }
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& t : workers_) t.join();
  return !failed_;
}

bool PngFramePipeline::failed() {
  std::lock_guard lock(mutex_);
  return failed_;
}

uint64_t PngFramePipeline::bytes_written() {
  std::lock_guard lock(mutex_);
  return bytes_written_;
}

std::string PngFramePipeline::error() {
  std::lock_guard lock(mutex_);
  return error_;
}

}  // namespace intro::host
