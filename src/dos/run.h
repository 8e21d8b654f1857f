// The run the command line asked for, and what the parts of the DOS layer tell each
// other about it.
#ifndef INTRO_DOS_RUN_H_
#define INTRO_DOS_RUN_H_

#include <cstdint>

namespace intro::dos {

// Exit codes besides the show's own 0 (and 1: no memory for the Pages).
inline constexpr int kExitOutputFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitBreak = 4;
inline constexpr int kExitException = 5;

struct ScriptedKey {
  uint32_t ms;
  uint8_t code;
};

struct RunOptions {
  char answer = 0;  // 'y' or 'n'; 0: ask
  // Frames run: deterministic machine time, refreshes written to frames_dir.
  bool frames = false;
  char frames_dir[68] = {};
  uint64_t range_from = 0;
  uint64_t range_to = UINT64_MAX;
  uint32_t step = 0;  // nonzero: every step-th refresh of the range and each scene's first
  bool hold = false;  // keep the range's last refresh on screen until a key, then end
  // Live run: what port 60h reads from each time on; per-scene statistics at the end.
  ScriptedKey keys[8] = {};
  int key_count = 0;
  bool stats = false;
};

extern RunOptions options;

// --- frames.cc: the frames run's output ----------------------------------------------
// Opens the folder and FRAMES.CSV; false (with a line printed) on failure.
bool OpenFrames();
// Refresh `index` at machine clock `clock` (PIT input clocks) is on screen.
void FrameRefresh(uint64_t index, uint64_t clock, const char* scene);
// A scene starts: a stepped range writes its first refresh.
void FrameSceneStarted();
// Completes FRAMES.CSV; false (with a line printed) on failure.
bool CloseFrames();
// Drops what a cut-short run wrote.
void DiscardFrames();
// Whether the run should end now (the held refresh was left, or a write failed).
bool FramesWantEnd();

// --- time.cc: machine time -------------------------------------------------------------
void StartTime();
// Frames run: the PIT's channel 0 and the input status register as the program sees
// them, and the refresh a mode set shows first.
void VirtualPitWrite(uint16_t port, uint8_t value);
uint8_t VirtualInputStatus();
void VirtualBeforeModeSet(uint8_t current_mode);
void VirtualDeliverTimer();
// Live run: IRQ 0 has been dispatched (the clock counts its periods).
void CountTimerPeriod();
void LivePitWrite(uint16_t port, uint8_t value);
bool LivePitChanged();
// Milliseconds of machine time since the start.
uint32_t MachineMilliseconds();
// The statistics of a live run, printed after the show.
void PrintStatistics();

}  // namespace intro::dos

#endif  // INTRO_DOS_RUN_H_
