// Key events of the live window in arrival order, as the keyboard queues them. The
// controller takes the oldest one only once a read has seen the code it holds, so a
// press and its release that arrive in one batch of window events are both seen, and a
// press made while the show reads no key waits for its next read.
#ifndef INTRO_HOST_LIVE_KEY_QUEUE_H_
#define INTRO_HOST_LIVE_KEY_QUEUE_H_

#include <array>
#include <cstddef>
#include <cstdint>

namespace intro::host {

class KeyQueue {
 public:
  // A make or break code; when the queue is full the oldest event is dropped.
  void Push(uint8_t code) {
    if (count_ == kCapacity) {
      head_ = (head_ + 1) % kCapacity;
      --count_;
    }
    codes_[(head_ + count_) % kCapacity] = code;
    ++count_;
  }
  // The next event for the port, or -1 when there is none (the port keeps its code).
  int Next() {
    if (count_ == 0) return -1;
    const uint8_t code = codes_[head_];
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return code;
  }
  size_t size() const { return count_; }

  static constexpr size_t kCapacity = 64;

 private:
  std::array<uint8_t, kCapacity> codes_{};
  size_t head_ = 0, count_ = 0;
};

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_KEY_QUEUE_H_
