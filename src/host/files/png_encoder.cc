#include "host/files/png_encoder.h"

#include <libdeflate.h>
#include <pthread.h>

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

// Appends a chunk whose `length` data bytes are already in place behind 8 reserved
// bytes at `start`: fills in the length and type and appends the CRC.
void CloseChunk(std::vector<uint8_t>* out, size_t start, const char type[4], size_t length) {
  uint8_t* head = out->data() + start;
  PutBigEndian32(static_cast<uint32_t>(length), head);
  std::memcpy(head + 4, type, 4);
  const uint32_t crc = libdeflate_crc32(0, head + 4, length + 4);
  const size_t end = start + 8 + length;
  out->resize(end + 4);
  PutBigEndian32(crc, out->data() + end);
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
  const size_t bound = libdeflate_zlib_compress_bound(compressor_, scanlines_.size());
  // Signature, IHDR (25), PLTE (780), IDAT head (8), data, IDAT CRC and IEND (16).
  out->resize(8 + 25 + 780 + 8 + bound + 16);
  std::memcpy(out->data(), kSignature, 8);

  uint8_t* ihdr = out->data() + 8 + 8;
  PutBigEndian32(static_cast<uint32_t>(width), ihdr);
  PutBigEndian32(static_cast<uint32_t>(height), ihdr + 4);
  ihdr[8] = 8;   // bits per index
  ihdr[9] = 3;   // palette colour
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering
  ihdr[12] = 0;  // not interlaced
  CloseChunk(out, 8, "IHDR", 13);

  const size_t plte = out->size();
  out->resize(plte + 8 + 768 + 4 + 8 + bound + 16);
  uint8_t* colours = out->data() + plte + 8;
  for (int i = 0; i < 768; ++i) colours[i] = Expand6(dac[i]);
  CloseChunk(out, plte, "PLTE", 768);

  const size_t phys = out->size();
  out->resize(phys + 8 + 9 + 4 + 8 + bound + 16);
  const uint32_t per_x = 3u * static_cast<uint32_t>(width);
  const uint32_t per_y = 4u * static_cast<uint32_t>(height);
  const uint32_t common = std::gcd(per_x, per_y);
  PutBigEndian32(per_x / common, out->data() + phys + 8);
  PutBigEndian32(per_y / common, out->data() + phys + 12);
  (*out)[phys + 16] = 0;  // unit unknown: an aspect ratio only
  CloseChunk(out, phys, "pHYs", 9);

  const size_t idat = out->size();
  out->resize(idat + 8 + bound + 16);
  const size_t compressed = libdeflate_zlib_compress(
      compressor_, scanlines_.data(), scanlines_.size(), out->data() + idat + 8, bound);
  CloseChunk(out, idat, "IDAT", compressed);

  const size_t iend = out->size();
  out->resize(iend + 8);
  CloseChunk(out, iend, "IEND", 0);
}

// The one place the frames' files are written.
bool WriteFileBytes(const std::string& path, const std::string& shown, const uint8_t* data,
                    size_t size, std::string* error) {
  OutputFile file;
  if (file.OpenInPartialFolder(path, shown) && file.Write(data, size) && file.Commit()) {
    return true;
  }
  *error = file.error();
  file.Discard();
  return false;
}

PngFramePipeline::PngFramePipeline(int threads) {
  if (threads <= 0) threads = UsableProcessors();
  slots_.resize(static_cast<size_t>(threads) * 2 + 2);
  for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  writer_ = std::thread([this] { WriteInOrder(); });
}

PngFramePipeline::~PngFramePipeline() { Finish(); }

void PngFramePipeline::Submit(const std::string& path, const std::string& shown, int width,
                              int height, const uint8_t* pixels, const uint8_t* dac) {
  const uint64_t n = submitted_;
  Slot& slot = slots_[n % slots_.size()];
  {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return slot.state == State::kFree; });
  }
  // The slot is ours until it is queued. The previous frame's slot is not reused
  // before this one is queued, so its input is still intact.
  const size_t size = static_cast<size_t>(width) * height;
  slot.path = path;
  slot.shown = shown;
  slot.width = width;
  slot.height = height;
  slot.pixels.assign(pixels, pixels + size);
  std::memcpy(slot.dac.data(), dac, slot.dac.size());
  slot.repeat = false;
  if (n > 0) {
    const Slot& previous = slots_[(n - 1) % slots_.size()];
    slot.repeat = previous.width == width && previous.height == height &&
                  previous.dac == slot.dac &&
                  std::memcmp(previous.pixels.data(), pixels, size) == 0;
  }
  {
    std::lock_guard lock(mutex_);
    slot.state = slot.repeat ? State::kEncoded : State::kQueued;
    submitted_ = n + 1;
    if (slot.repeat) ++repeats_;
    SkipRepeats();
  }
  if (slot.repeat) {
    encoded_.notify_all();
  } else {
    queued_.notify_one();
  }
}

void PngFramePipeline::Work() {
  pthread_setname_np(pthread_self(), "png-encode");  // for profilers and bench/output-runs
  IndexedPngEncoder encoder;
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return stopping_ || next_encode_ < submitted_; });
    if (next_encode_ >= submitted_) return;  // stopping with nothing left
    Slot& slot = slots_[next_encode_++ % slots_.size()];
    slot.state = State::kEncoding;
    lock.unlock();
    encoder.Encode(slot.width, slot.height, slot.pixels.data(), slot.dac.data(), &slot.bytes);
    lock.lock();
    slot.state = State::kEncoded;
    SkipRepeats();
    encoded_.notify_all();
  }
}

void PngFramePipeline::SkipRepeats() {
  // Keeps next_encode_ on a frame to encode, so that no slot it points to is reused.
  while (next_encode_ < submitted_ && slots_[next_encode_ % slots_.size()].repeat) {
    ++next_encode_;
  }
}

void PngFramePipeline::WriteInOrder() {
  pthread_setname_np(pthread_self(), "png-write");
  std::vector<uint8_t> last;  // the bytes of the last encoded frame written
  uint64_t next = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    encoded_.wait(lock, [&] {
      return (next < submitted_ && slots_[next % slots_.size()].state == State::kEncoded) ||
             (stopping_ && next == submitted_);
    });
    if (next == submitted_) return;
    Slot& slot = slots_[next % slots_.size()];
    lock.unlock();
    if (!slot.repeat) last.swap(slot.bytes);
    std::string error;
    const bool ok = WriteFileBytes(slot.path, slot.shown, last.data(), last.size(), &error);
    lock.lock();
    if (ok) bytes_written_ += last.size();
    if (!ok && !failed_) {
      failed_ = true;
      error_ = error;
    }
    slot.state = State::kFree;
    ++next;
    freed_.notify_all();
  }
}

bool PngFramePipeline::Finish() {
  {
    std::lock_guard lock(mutex_);
    if (finished_) return !failed_;
    finished_ = true;
    stopping_ = true;
  }
  queued_.notify_all();
  encoded_.notify_all();
  for (std::thread& t : workers_) t.join();
  writer_.join();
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
