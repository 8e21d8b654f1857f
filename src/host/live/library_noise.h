// Keeps what third-party libraries print on their own (SDL's log, ALSA's errors, the
// Wayland client's connection errors) off the terminal: the program says in its own
// line what went wrong.
#ifndef INTRO_HOST_LIVE_LIBRARY_NOISE_H_
#define INTRO_HOST_LIVE_LIBRARY_NOISE_H_

#include <string>
#include <vector>

namespace intro::host {

// Silences SDL's log output and ALSA's error messages. Call before SDL starts.
void SilenceLibraries();

// Whether a Wayland client could reach a server: the socket WAYLAND_DISPLAY names
// (default wayland-0) in XDG_RUNTIME_DIR, or an absolute socket path. Either may be
// nullptr (unset).
bool WaylandReachable(const char* wayland_display, const char* runtime_dir);

// The video drivers to try, as SDL's comma-separated driver hint: SDL's own order
// without the drivers that show nothing (offscreen, dummy, evdev) and without Wayland
// when no server can be reached (the client library would print why).
std::string WindowDriverHint(const std::vector<std::string>& compiled_in, bool wayland_reachable);

// Sets that hint unless the user named a driver (SDL_VIDEODRIVER).
void ChooseWindowDrivers();

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_LIBRARY_NOISE_H_
