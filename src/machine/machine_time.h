// How machine time moves. One clock, two ways of running it:
// - virtual: time moves only at display refresh boundaries (k / fps seconds), so a
//   frame of the show is a pure function of its number;
// - live: time is the host's monotonic clock, and a refresh is whatever the display
//   shows when the show finishes a frame or waits for the retrace.
// Every place where the two differ is a method here.
#ifndef INTRO_MACHINE_MACHINE_TIME_H_
#define INTRO_MACHINE_MACHINE_TIME_H_

#include <cstdint>

namespace intro::machine {

class MachineTime {
 public:
  virtual ~MachineTime() = default;

  // Between two refreshes virtual time stands still: a time read that finds no timer
  // period due and no finished frame can return at once.
  bool stands_between_refreshes() const { return stands_between_refreshes_; }

  // Moves on to the next refresh and presents it.
  virtual void NextRefresh() = 0;
  // Brings machine time up to the host's clock before timer periods are counted.
  virtual void CatchUp() = 0;
  // The slow part of a time read: presents a finished frame, and lets time go on in
  // a loop that neither shows nor waits.
  virtual void Sync() = 0;
  // A read of the input status port; returns once the display is at a retrace.
  virtual uint8_t WaitRetrace() = 0;
  // One step of a pure wait.
  virtual void Idle() = 0;

 protected:
  explicit MachineTime(bool stands) : stands_between_refreshes_(stands) {}

 private:
  bool stands_between_refreshes_;
};

class VirtualTime final : public MachineTime {
 public:
  VirtualTime() : MachineTime(true) {}
  void NextRefresh() override;
  void CatchUp() override {}
  void Sync() override;
  uint8_t WaitRetrace() override;
  void Idle() override;

 private:
  uint64_t retrace_consumed_ = ~0ull;  // the boundary the last retrace wait returned at
};

class LiveTime final : public MachineTime {
 public:
  LiveTime() : MachineTime(false) {}
  void NextRefresh() override;
  void CatchUp() override;
  void Sync() override;
  uint8_t WaitRetrace() override;
  void Idle() override;

 private:
  bool presented_ = false;  // a refresh was presented since the last retrace wait
};

}  // namespace intro::machine

#endif  // INTRO_MACHINE_MACHINE_TIME_H_
