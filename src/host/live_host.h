// The live show: the host that follows the wall clock, put together from the window
// (video), the audio device (audio) and the window's events (input).
#ifndef INTRO_HOST_LIVE_HOST_H_
#define INTRO_HOST_LIVE_HOST_H_

#include "host/command_line.h"

namespace intro::host {

// The show in a window with sound; returns the exit status.
int RunLive(const Options& options);

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_HOST_H_
