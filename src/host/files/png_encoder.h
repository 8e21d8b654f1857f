// Indexed PNG frames encoded in memory with libdeflate, and a pipeline that encodes
// them on worker threads and writes the files in the order they were queued.
#ifndef INTRO_HOST_FILES_PNG_ENCODER_H_
#define INTRO_HOST_FILES_PNG_ENCODER_H_

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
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
  // The same from rows already laid out as the image data: each row of `width` indices
  // behind a filter-type byte of 0. The bytes stay valid until the next call.
  std::span<const uint8_t> EncodeScanlines(int width, int height, const uint8_t* scanlines,
                                           const uint8_t* dac);
  // The file last encoded with another palette: the same image data, so the same
  // compressed stream, in other colours. Valid until the next call.
  std::span<const uint8_t> WithPalette(const uint8_t* dac);

  // libdeflate's fastest level: about 2.5 times zlib's level 3 for 2 % more bytes.
  static constexpr int kDefaultLevel = 1;

 private:
  libdeflate_compressor* compressor_;
  std::vector<uint8_t> scanlines_;  // each row behind its filter-type byte
  std::vector<uint8_t> file_;       // grown, never shrunk: no bytes cleared per frame
  size_t file_size_ = 0;            // of the file last encoded
};

// Writes `size` bytes as the file `path` in a partial folder (an OutputFolder's);
// false when it could not, `error` then naming the file as `shown` and saying why.
bool WriteFileBytes(const std::string& path, const std::string& shown, const uint8_t* data,
                    size_t size, std::string* error);

// Frames queued by one thread, encoded and written by `threads` workers. A frame equal
// to the one queued before it (same size, pixels and palette) is not encoded again:
// its file gets the previous frame's bytes, written with them; one whose pixels alone
// are the same (a palette fade) takes the previous frame's compressed stream under its
// own palette. Every file has the bytes its own encoding would. The queue is deep and
// handed over without waking anyone who is busy: a worker sleeps only when nothing is
// queued, and the queuing thread, when every slot is taken, encodes a queued frame
// itself instead of waiting.
class PngFramePipeline {
 public:
  // `threads` <= 0: one worker per processor this process may run on.
  explicit PngFramePipeline(int threads = 0);
  ~PngFramePipeline();  // finishes the queued frames
  PngFramePipeline(const PngFramePipeline&) = delete;
  PngFramePipeline& operator=(const PngFramePipeline&) = delete;

  // Copies the frame and returns. `path` is in a partial folder; messages name it as
  // `shown`.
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
  struct File {
    std::string path, shown;
  };
  // One palette of a job's picture and the files that show it.
  struct Colours {
    std::array<uint8_t, 768> dac{};
    std::vector<File> files;  // the first frame's, then those of the equal frames after it
  };
  // One picture of consecutive frames: its pixels and the palettes they came in.
  struct Job {
    bool free = true;
    int width = 0, height = 0;
    std::vector<uint8_t> scanlines;  // the rows as the image data lays them out
    std::vector<Colours> palettes;   // in the frames' order, kept for reuse
    size_t palette_count = 0;        // of `palettes` in use
  };
  // Whether the frame has the pixels of the job being filled.
  static bool SamePixels(const Job& job, int width, int height, const uint8_t* pixels);
  // The job's next palette, with no files yet.
  static Colours& AddPalette(Job& job, const uint8_t* dac);
  // Hands the job being filled to the workers.
  void Publish();
  // Takes the oldest queued job and carries it out, `lock` held on entry and return;
  // false when none is queued.
  bool RunQueued(std::unique_lock<std::mutex>& lock, IndexedPngEncoder& encoder);
  void Work();

  std::vector<Job> jobs_;  // a ring: job n in jobs_[n % size]
  bool filling_ = false;   // job published_ is being filled by the queuing thread
  std::unique_ptr<IndexedPngEncoder> own_encoder_;  // the queuing thread's, when it helps
  std::mutex mutex_;
  std::condition_variable queued_, freed_;
  uint64_t published_ = 0;  // jobs handed over
  uint64_t taken_ = 0;      // jobs taken by a worker or the queuing thread
  int idle_ = 0;            // workers waiting for a job
  int busy_ = 0;            // workers carrying out a job
  bool waiting_ = false;    // the queuing thread waits for a free slot
  bool stopping_ = false;
  bool failed_ = false;
  std::string error_;
  uint64_t bytes_written_ = 0;
  bool finished_ = false;
  uint64_t repeats_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace intro::host

#endif  // INTRO_HOST_FILES_PNG_ENCODER_H_
