// Watching the show: the show's length, scene names, seek targets and the live
// window's title.
#ifndef INTRO_HOST_WATCH_H_
#define INTRO_HOST_WATCH_H_

#include <string>
#include <string_view>

namespace intro::host {

// Machine time of the last refresh of a full run with the music at the retrace rate
// (2:46.4; a test holds it there); the progress line measures percent and remaining
// time against it until a run knows better.
inline constexpr double kShowMilliseconds = 166386;

// Position of `name` in show order, or -1 when no scene has that name.
int SceneIndex(std::string_view name);
// The same with letters of either case ("Credits" is credits).
int SceneIndexAnyCase(std::string_view name);
// "opening, first-object, ..." for messages and the help text.
std::string SceneList();

// Where a run starts showing: from the start, at a machine time, or at a scene's first
// refresh. The machine always runs from its start; output begins at the target.
struct RunTarget {
  enum Kind { kStart, kTime, kScene };
  Kind kind = kStart;
  double ms = 0;   // kTime
  int scene = -1;  // kScene: index in show order
  static RunTarget Time(double ms) { return {kTime, ms < 0 ? 0 : ms, -1}; }
  static RunTarget Scene(int index) { return {kScene, 0, index}; }
};

// "intro - swinging 58.2 s", with " - paused" while paused; the black wait has no scene.
std::string WindowTitle(std::string_view scene, double ms, bool paused);

}  // namespace intro::host

#endif  // INTRO_HOST_WATCH_H_
