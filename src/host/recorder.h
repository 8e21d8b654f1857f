// --record: an MP4 of the show through the ffmpeg executable, in two passes.
#ifndef INTRO_HOST_RECORDER_H_
#define INTRO_HOST_RECORDER_H_

#include "host/command_line.h"

namespace intro::host {

int RunRecord(const Options& options);

}  // namespace intro::host

#endif  // INTRO_HOST_RECORDER_H_
