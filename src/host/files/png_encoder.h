// Indexed PNG frames encoded in memory with libdeflate, and a pipeline that encodes
// them on worker threads and writes the files in the order they were queued.
#ifndef INTRO_HOST_FILES_PNG_ENCODER_H_
#define INTRO_HOST_FILES_PNG_ENCODER_H_

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct libdeflate_compressor;

namespace intro::host {

// Encodes 8-bit palette images (IHDR, PLTE, pHYs, one IDAT, IEND; every row
// unfiltered). pHYs gives the pixel aspect that fills a 4:3 screen (320x200 pixels are
// 5:6, 320x400 ones 5:3).
// The same input gives the same bytes on every run. Buffers are kept between frames,
// so a steady stream of frames of one size allocates nothing.
class IndexedPngEncoder {
 public:
  explicit IndexedPngEncoder(int level = kDefaultLevel);
  ~IndexedPngEncoder();
  IndexedPngEncoder(const IndexedPngEncoder&) = delete;
  IndexedPngEncoder& operator=(const IndexedPngEncoder&) = delete;

  // `dac` holds 256 x 3 six-bit components. Replaces the contents of `out`.
  void Encode(int width, int height, const uint8_t* pixels, const uint8_t* dac,
              std::vector<uint8_t>* out);

  // libdeflate's fastest level: about 2.5 times zlib's level 3 for 2 % more bytes.
  static constexpr int kDefaultLevel = 1;

 private:
  libdeflate_compressor* compressor_;
  std::vector<uint8_t> scanlines_;  // each row behind its filter-type byte
};

// Writes `size` bytes as the file `path` in a partial folder (an OutputFolder's);
// false when it could not, `error` then naming the file as `shown` and saying why.
bool WriteFileBytes(const std::string& path, const std::string& shown, const uint8_t* data,
                    size_t size, std::string* error);

// Frames queued by one thread, encoded by `threads` workers and written by one writer
// in queue order. A frame equal to the one queued before it (same size, pixels and
// palette) is not encoded again: its file gets the previous frame's bytes.
class PngFramePipeline {
 public:
  // `threads` <= 0: one worker per processor this process may run on.
  explicit PngFramePipeline(int threads = 0);
  ~PngFramePipeline();  // finishes the queued frames
  PngFramePipeline(const PngFramePipeline&) = delete;
  PngFramePipeline& operator=(const PngFramePipeline&) = delete;

  // Copies the frame and returns; waits only while every slot is still in flight.
  // `path` is in a partial folder; messages name it as `shown`.
  void Submit(const std::string& path, const std::string& shown, int width, int height,
              const uint8_t* pixels, const uint8_t* dac);
  // Waits until every queued frame is written and stops the threads (Submit must not
  // be called after). False when some file could not be written.
  bool Finish();
  // Whether a write has failed so far, and the first failure's message.
  bool failed();
  std::string error();
  // Bytes in the files written so far.
  uint64_t bytes_written();
  // Frames that reused the previous frame's bytes.
  uint64_t repeats() const { return repeats_; }

 private:
  enum class State { kFree, kQueued, kEncoding, kEncoded };
  struct Slot {
    State state = State::kFree;
    bool repeat = false;
    std::string path, shown;
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::array<uint8_t, 768> dac{};
    std::vector<uint8_t> bytes;
  };
  void Work();
  void SkipRepeats();  // with mutex_ held
  void WriteInOrder();

  std::vector<Slot> slots_;
  std::mutex mutex_;
  std::condition_variable queued_, encoded_, freed_;
  uint64_t submitted_ = 0;    // frames queued so far
  uint64_t next_encode_ = 0;  // next frame a worker takes
  bool stopping_ = false;
  bool failed_ = false;
  std::string error_;
  uint64_t bytes_written_ = 0;
  bool finished_ = false;
  uint64_t repeats_ = 0;
  std::vector<std::thread> workers_;
  std::thread writer_;
};

}  // namespace intro::host

#endif  // INTRO_HOST_FILES_PNG_ENCODER_H_
