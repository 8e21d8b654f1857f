#include "host/live/screenshot_name.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace intro::host {

std::string ScreenshotName(const std::tm& local, int millisecond,
                           const std::function<bool(const std::string&)>& taken) {
  char stem[64];
  const size_t length = std::strftime(stem, sizeof stem, "intro-%Y%m%d-%H%M%S", &local);
  std::snprintf(stem + length, sizeof stem - length, "-%03d", millisecond);
  std::string name = std::string(stem) + ".png";
  for (int n = 2; taken(name); ++n) name = std::string(stem) + "-" + std::to_string(n) + ".png";
  return name;
}

std::string ScreenshotNameNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int millisecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  return ScreenshotName(local, millisecond, [](const std::string& name) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(name, error));
  });
}

}  // namespace intro::host
