// The live show: the host that follows the wall clock, put together from the window
// (video), the audio device (audio) and the window's events (input).
#ifndef INTRO_HOST_LIVE_LIVE_HOST_H_
#define INTRO_HOST_LIVE_LIVE_HOST_H_

#include <string>

#include "host/sharp_scaler.h"
#include "machine/host_interface.h"

namespace intro::host {

struct LiveOptions {
  char answer = 0;  // the question's key; 0: asked on the terminal
  bool fullscreen = false;
  SharpScaler::Mode scaling = SharpScaler::Mode::kSharp;
  bool uncapped = false;  // frames as fast as they come, the retrace emulated
  std::string scene;      // start at this scene ("" from the start)
  bool loop = false;      // the show over again at its end
};

// Sees what the live window shows (tests drive the window's keys through it).
class LiveObserver {
 public:
  virtual ~LiveObserver() = default;
  // A refresh was shown; the first one after a seek is the seek target's.
  virtual void Presented(const machine::Refresh& /*refresh*/) {}
  // The window title changed.
  virtual void Titled(const std::string& /*title*/) {}
  // The on-screen display's line changed ("" when it hides).
  virtual void Displayed(const std::string& /*text*/) {}
  // The show is paused and the window holds its refresh (called a hundred times a second).
  virtual void Holding() {}
};

// The show in a window with sound; returns the exit status.
int RunLive(const LiveOptions& options, LiveObserver* observer = nullptr);

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_LIVE_HOST_H_
