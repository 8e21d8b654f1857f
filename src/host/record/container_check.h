// The structural check of a finished recording before it takes its name: an encoder
// can report success over a file whose index never reached the disk. An MP4 must end
// with its last box and hold a moov whose movie header gives the duration; a Matroska
// or WebM file must end with its segment and hold cues and a duration.
#ifndef INTRO_HOST_RECORD_CONTAINER_CHECK_H_
#define INTRO_HOST_RECORD_CONTAINER_CHECK_H_

#include <string>

namespace intro::host {

// How far a container's duration may lie from the picture's: the sound's last packet
// and the muxer's rounding, never a lost part of the show.
constexpr double kDurationSlackSeconds = 0.25;

// The two structures the recordings come in: MP4 boxes, or Matroska elements (WebM's
// too).
enum class ContainerLayout { kMp4, kMatroska };

// What is wrong with the recording open as `fd` of `layout` that should last
// `seconds`; "" when it is whole.
std::string ContainerProblem(int fd, ContainerLayout layout, double seconds);

}  // namespace intro::host

#endif  // INTRO_HOST_RECORD_CONTAINER_CHECK_H_
