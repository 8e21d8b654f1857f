// The live window: opened at the first graphics mode set and closed at text mode,
// the frame shown at 4:3 letterboxed with the chosen scaling and the on-screen display
// over it, fullscreen toggles, screenshots (of the refresh alone), the pointer hidden over the
// picture, and presentation held to the display's refresh.
#ifndef INTRO_HOST_LIVE_LIVE_VIDEO_H_
#define INTRO_HOST_LIVE_LIVE_VIDEO_H_

#include <SDL.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/live/display_overlay.h"
#include "host/live/wall_clock.h"
#include "host/live/window_surface.h"
#include "host/sharp_scaler.h"
#include "machine/host_interface.h"

namespace intro::host {

class LiveVideo {
 public:
  LiveVideo(const WallClock& clock, bool fullscreen, bool uncapped, SharpScaler::Mode scaling);
  ~LiveVideo() { Close(); }
  LiveVideo(const LiveVideo&) = delete;
  LiveVideo& operator=(const LiveVideo&) = delete;

  // False, with one line on the terminal, when no window can be shown.
  bool Open();
  void Close();
  bool is_open() const { return window_ != nullptr; }

  // Shows a refresh (or keeps the display's rate when nothing changed).
  void Present(const machine::Refresh& refresh);
  // The on-screen display's line over the picture ("" hides it), drawn with the next
  // refresh shown, or at once by ShowDisplay.
  void SetDisplay(std::string_view text);
  void ShowDisplay();
  // Uncapped runs: the emulated retrace (kRetraceHz).
  void WaitForRetrace();
  // The last frame again: after a resize, or with the whole window (`exposed`: its
  // contents were lost).
  void Redraw(bool exposed = false);
  void ToggleFullscreen();
  bool fullscreen() const { return fullscreen_; }
  void SetTitle(const char* title);
  // A 1600x1200 PNG of the last frame in the current directory, under a name of its
  // own; the terminal says where it went.
  void Screenshot();
  // The pointer shows while it moves over a window, never in fullscreen; Pump calls
  // UpdatePointer after each batch of events.
  void PointerMoved();
  void UpdatePointer();

 private:
  bool Fail();
  void Draw();
  void KeepToRefreshRate();
  void Presented();

  const WallClock& clock_;
  bool fullscreen_;
  bool uncapped_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0, texture_h_ = 0;
  bool path_chosen_ = false;
  bool surface_mode_ = false;
  bool pointer_visible_ = true;
  bool first_presented_ = false;
  double last_motion_ms_ = 0;
  SharpScaler scaler_;
  DisplayOverlay overlay_;
  bool display_changed_ = false;
  SurfacePresenter presenter_{&scaler_, &overlay_};
  std::vector<uint32_t> scaled_;
  std::vector<uint8_t> last_pixels_, last_dac_;
  int last_height_ = 200;
  double refresh_period_ms_ = 1000.0 / 60;
  double last_present_ms_ = -1e9;
};

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_LIVE_VIDEO_H_
