#include "host/watch.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "show/driver.h"

namespace intro::host {

int SceneIndex(std::string_view name) {
  for (int i = 0; i < kSceneCount; ++i) {
    if (name == kSceneNames[i]) return i;
  }
  return -1;
}

int SceneIndexAnyCase(std::string_view name) {
  for (int i = 0; i < kSceneCount; ++i) {
    const std::string_view scene = kSceneNames[i];
    if (std::equal(name.begin(), name.end(), scene.begin(), scene.end(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return i;
    }
  }
  return -1;
}

std::string SceneList() {
  std::string list;
  for (int i = 0; i < kSceneCount; ++i) {
    if (i > 0) list += ", ";
    list += kSceneNames[i];
  }
  return list;
}

std::string WindowTitle(std::string_view scene, double ms, bool paused) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", std::max(0.0, ms) / 1000.0);
  std::string title = "intro - ";
  if (!scene.empty()) {
    title += scene;
    title += ' ';
  }
  title += seconds;
  if (paused) title += " - paused";
  return title;
}

}  // namespace intro::host
