#include "host/live/library_noise.h"

#include <SDL.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdarg>
#include <cstdlib>

namespace intro::host {
namespace {

void DropSdlLog(void*, int, SDL_LogPriority, const char*) {}

// ALSA's error handler type: file, line, function, error, printf-style format.
extern "C" void DropAlsaError(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceLibraries() {
  SDL_LogSetOutputFunction(DropSdlLog, nullptr);
  // SDL loads ALSA on its own when it opens audio; loading it first (and keeping it
  // loaded) lets its error handler be replaced before the first message.
  if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL); alsa != nullptr) {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"));
        set != nullptr) {
      set(DropAlsaError);
    }
  }
}

bool WaylandReachable(const char* wayland_display, const char* runtime_dir) {
  const std::string name =
      wayland_display != nullptr && *wayland_display != 0 ? wayland_display : "wayland-0";
  std::string path;
  if (name[0] == '/') {
    path = name;
  } else {
    if (runtime_dir == nullptr || runtime_dir[0] != '/') return false;
    path = std::string(runtime_dir) + "/" + name;
  }
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string WindowDriverHint(const std::vector<std::string>& compiled_in, bool wayland_reachable) {
  std::string hint;
  for (const std::string& driver : compiled_in) {
    if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
    if (driver == "wayland" && !wayland_reachable) continue;
    if (!hint.empty()) hint += ",";
    hint += driver;
  }
  return hint;
}

void ChooseWindowDrivers() {
  if (const char* named = std::getenv("SDL_VIDEODRIVER"); named != nullptr && *named != 0) return;
  std::vector<std::string> drivers;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) drivers.emplace_back(SDL_GetVideoDriver(i));
  const std::string hint = WindowDriverHint(
      drivers, WaylandReachable(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR")));
  // No driver left: one that cannot exist, so that SDL fails with "no display".
  SDL_SetHint(SDL_HINT_VIDEODRIVER, hint.empty() ? "none" : hint.c_str());
}

}  // namespace intro::host
