#include "host/live/live_video.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/files/png_file.h"
#include "host/live/screenshot_name.h"
#include "host/terminal.h"

namespace intro::host {
namespace {

// Taken as the program's statics are set up, before main.
const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

// With INTRO_TRACE_FIRST_FRAME set, one line for the first frame on the screen: how
// long after the start it came, and when, for a caller timing from before the start.
void TraceFirstFrame() {
  const char* trace = std::getenv("INTRO_TRACE_FIRST_FRAME");
  if (trace == nullptr || *trace == 0) return;
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - kProgramStart)
          .count();
  const double epoch =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  char line[128];
  std::snprintf(line, sizeof line, "first frame on the screen %.1f ms after the start (at %.6f)",
                ms, epoch);
  PrintLine(line);
}

}  // namespace

LiveVideo::LiveVideo(const WallClock& clock, bool fullscreen, bool uncapped,
                     SharpScaler::Mode scaling)
    : clock_(clock), fullscreen_(fullscreen), uncapped_(uncapped), scaler_(scaling) {}

bool LiveVideo::Open() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return Fail();
  // Decided before the window exists: where OpenGL is software (as on a virtual X
  // server) writing the already scaled frame into the window's own surface costs far
  // less than handing it to a renderer, and a renderer made and dropped again leaves
  // some drivers' fullscreen surface never shown.
  if (!path_chosen_) {
    surface_mode_ = ChooseDrawPath() == DrawPath::kWindowSurface;
    path_chosen_ = true;
  }
  if (surface_mode_) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  window_ = SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                 (fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (window_ == nullptr) return Fail();
  // A driver with no surface of its own for a window (Wayland, KMSDRM) gets the
  // renderer after all.
  if (surface_mode_ && SDL_GetWindowSurface(window_) == nullptr) surface_mode_ = false;
  if (surface_mode_) {
    presenter_.Repaint();
  } else {
    if (!uncapped_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
    // No vsync renderer: an unsynchronised one, paced by sleeping.
    if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ == nullptr) return Fail();
  }
  last_motion_ms_ = clock_.Milliseconds();
  UpdatePointer();
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
      mode.refresh_rate > 0) {
    refresh_period_ms_ = 1000.0 / mode.refresh_rate;
  }
  return true;
}

bool LiveVideo::Fail() {
  PrintLine(std::string("cannot open a window (") + SDL_GetError() + "); try --frames DIR");
  Close();
  return false;
}

void LiveVideo::Close() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  texture_w_ = texture_h_ = 0;
  if (!pointer_visible_) SDL_ShowCursor(SDL_ENABLE);
  pointer_visible_ = true;
}

void LiveVideo::Present(const machine::Refresh& refresh) {
  if (window_ == nullptr) return;
  const size_t size = static_cast<size_t>(refresh.width) * refresh.height;
  const bool same = refresh.height == last_height_ && last_pixels_.size() == size &&
                    std::equal(last_pixels_.begin(), last_pixels_.end(), refresh.pixels) &&
                    std::equal(last_dac_.begin(), last_dac_.end(), refresh.dac);
  if (!same) {
    last_pixels_.assign(refresh.pixels, refresh.pixels + size);
    last_dac_.assign(refresh.dac, refresh.dac + 768);
    last_height_ = refresh.height;
    Draw();
  } else if (display_changed_) {
    Draw();
  } else if (!uncapped_) {
    clock_.PaceTo(1000.0 / refresh_period_ms_);  // nothing new to show: just keep the rate
  }
  if (!uncapped_) KeepToRefreshRate();
}

void LiveVideo::SetDisplay(std::string_view text) {
  if (text == overlay_.text()) return;
  overlay_.SetText(text);
  display_changed_ = true;
}

void LiveVideo::ShowDisplay() {
  if (display_changed_) Draw();
}

void LiveVideo::SetTitle(const char* title) {
  if (window_ != nullptr) SDL_SetWindowTitle(window_, title);
}

// The sharp 4:3 image at the letterbox size, drawn 1:1: no scaling is left to the
// renderer, which keeps software renderers cheap.
void LiveVideo::Redraw(bool exposed) {
  if (exposed) presenter_.Repaint();
  Draw();
}

void LiveVideo::Draw() {
  if (last_pixels_.empty() || window_ == nullptr) return;
  display_changed_ = false;
  if (surface_mode_) {
    if (presenter_.Present(window_, last_pixels_.data(), last_height_, last_dac_.data())) {
      Presented();
    }
    return;
  }
  if (renderer_ == nullptr) return;
  int out_w = 0, out_h = 0;
  SDL_GetRendererOutputSize(renderer_, &out_w, &out_h);
  const Letterbox box = LetterboxFor(out_w, out_h);
  if (box.empty()) return;
  const SDL_Rect dest{box.x, box.y, box.width, box.height};
  if (texture_ == nullptr || texture_w_ != dest.w || texture_h_ != dest.h) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 dest.w, dest.h);
    texture_w_ = dest.w;
    texture_h_ = dest.h;
  }
  if (texture_ == nullptr) return;
  void* texels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_, nullptr, &texels, &pitch) == 0) {
    // Straight into the texture, which only the driver reads: stored past the caches.
    scaler_.set_streaming(pitch == dest.w * 4);
    if (pitch == dest.w * 4) {
      scaler_.Scale(last_pixels_.data(), 320, last_height_, last_dac_.data(), dest.w, dest.h,
                    static_cast<uint32_t*>(texels));
      overlay_.Draw(static_cast<uint32_t*>(texels), dest.w, dest.w, dest.h, {}, true);
    } else {
      scaled_.resize(static_cast<size_t>(dest.w) * dest.h);
      scaler_.Scale(last_pixels_.data(), 320, last_height_, last_dac_.data(), dest.w, dest.h,
                    scaled_.data());
      overlay_.Draw(scaled_.data(), dest.w, dest.w, dest.h, {}, true);
      for (int y = 0; y < dest.h; ++y) {
        std::memcpy(static_cast<uint8_t*>(texels) + y * pitch, &scaled_[y * dest.w], dest.w * 4);
      }
    }
    SDL_UnlockTexture(texture_);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, &dest);
  SDL_RenderPresent(renderer_);
  Presented();
}

void LiveVideo::Presented() {
  if (first_presented_) return;
  first_presented_ = true;
  TraceFirstFrame();
}

// A present that came back much sooner than one display refresh was not held by
// vsync (no vsync, or a driver that only claims it): wait out the refresh here.
void LiveVideo::KeepToRefreshRate() {
  const double now = clock_.Milliseconds();
  if (now - last_present_ms_ < 0.5 * refresh_period_ms_) {
    clock_.PaceTo(1000.0 / refresh_period_ms_);
  }
  last_present_ms_ = clock_.Milliseconds();
}

void LiveVideo::Screenshot() {
  if (last_pixels_.empty()) return;
  // 1600x1200 is 5x6 (or 5x3) of either layout: the sharp scaler's nearest neighbour.
  std::vector<uint32_t> pixels(1600 * 1200);
  SharpScaler(SharpScaler::Mode::kSharp)
      .Scale(last_pixels_.data(), 320, last_height_, last_dac_.data(), 1600, 1200, pixels.data());
  std::vector<uint8_t> rgb(pixels.size() * 3);
  ToRgb24(pixels.data(), pixels.size(), rgb.data());
  const std::string name = ScreenshotNameNow();
  if (std::string problem; !WriteRgbPng(name, 1600, 1200, rgb.data(), &problem)) {
    PrintLine(problem);
    return;
  }
  std::error_code error;
  const std::filesystem::path where = std::filesystem::absolute(name, error);
  PrintLine("screenshot " + Quoted(error ? name : where.string()));
}

void LiveVideo::ToggleFullscreen() {
  if (window_ == nullptr) return;
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  PointerMoved();
  UpdatePointer();
}

void LiveVideo::PointerMoved() { last_motion_ms_ = clock_.Milliseconds(); }

void LiveVideo::UpdatePointer() {
  if (window_ == nullptr) return;
  const bool visible = !fullscreen_ && clock_.Milliseconds() - last_motion_ms_ < 2000;
  if (visible != pointer_visible_) {
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
    pointer_visible_ = visible;
  }
}

void LiveVideo::WaitForRetrace() {
  if (uncapped_) clock_.PaceTo(kRetraceHz);
}

}  // namespace intro::host
