// Names for the live window's screenshots: local date and time to the millisecond,
// and never one that is already taken.
#ifndef INTRO_HOST_LIVE_SCREENSHOT_NAME_H_
#define INTRO_HOST_LIVE_SCREENSHOT_NAME_H_

#include <ctime>
#include <functional>
#include <string>

namespace intro::host {

// "intro-YYYYMMDD-HHMMSS-mmm.png", or with "-2", "-3"... before ".png" while `taken`
// says the name is in use.
std::string ScreenshotName(const std::tm& local, int millisecond,
                           const std::function<bool(const std::string&)>& taken);

// The name for now in the current directory.
std::string ScreenshotNameNow();

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_SCREENSHOT_NAME_H_
