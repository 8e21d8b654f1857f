// The live picture drawn straight into an SDL window's own surface: the drawing path
// where OpenGL is software (virtual X servers, machines without GPU drivers) or there
// is no renderer at all. 4:3 letterboxed, with black bars.
#ifndef INTRO_HOST_LIVE_WINDOW_SURFACE_H_
#define INTRO_HOST_LIVE_WINDOW_SURFACE_H_

#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/live/display_overlay.h"
#include "host/sharp_scaler.h"

namespace intro::host {

// How the live window draws, decided once before the first window is created:
// creating a renderer and then dropping it for the window surface leaves some
// drivers' fullscreen surface never shown.
enum class DrawPath { kRenderer, kWindowSurface };
DrawPath ChooseDrawPath();
// Whether an OpenGL renderer string names a software rasteriser.
bool IsSoftwareGl(const std::string& gl_renderer);
// Whether OpenGL on SDL's `video_driver` could be drawn by hardware, `gpu_device`
// telling whether the machine has a device for direct rendering at all.
bool MayHaveHardwareGl(const std::string& video_driver, bool gpu_device);
bool GpuDevicePresent();

class SurfacePresenter {
 public:
  // `overlay` (may be null): the on-screen display, drawn over the picture.
  SurfacePresenter(SharpScaler* scaler, DisplayOverlay* overlay = nullptr)
      : scaler_(scaler), overlay_(overlay) {}

  // Draws a 320-wide indexed frame into the window, and the display over it. Pushes
  // the bands of the picture whose rows changed since the last frame and the display's
  // box where it changed (nothing when nothing did), or the whole window, bars included, when its
  // surface is new (first frame, resize, fullscreen) or after Repaint(). Returns false when the
  // window has no surface.
  bool Present(SDL_Window* window, const uint8_t* pixels, int height, const uint8_t* dac);
  // The window's contents were lost (exposed): the next Present pushes all of it.
  void Repaint() { repaint_ = true; }
  // The rectangles the last Present pushed to the screen.
  const std::vector<SDL_Rect>& pushed() const { return pushed_; }

 private:
  SharpScaler* scaler_;
  DisplayOverlay* overlay_;
  const SDL_Surface* surface_ = nullptr;
  int width_ = 0, height_ = 0;
  bool repaint_ = true;
  const uint32_t* kept_target_ = nullptr;  // where the last picture went in the surface
  int kept_pitch_ = 0;
  std::vector<uint32_t> scaled_;
  std::vector<SharpScaler::Band> bands_;
  std::vector<DisplayOverlay::Box> boxes_;  // the display's, this time
  std::vector<SDL_Rect> pushed_;
};

}  // namespace intro::host

#endif  // INTRO_HOST_LIVE_WINDOW_SURFACE_H_
