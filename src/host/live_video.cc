#include "host/live_video.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/png_file.h"

namespace intro::host {

LiveVideo::LiveVideo(const WallClock& clock, bool fullscreen, bool uncapped,
                     SharpScaler::Mode scaling)
    : clock_(clock), fullscreen_(fullscreen), uncapped_(uncapped), scaler_(scaling) {}

bool LiveVideo::Open() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return Fail();
  window_ = SDL_CreateWindow("intro", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                 (fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
  if (window_ == nullptr) return Fail();
  if (!uncapped_) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  }
  if (renderer_ == nullptr) {
    // The dummy driver has no vsync renderer: an unsynchronised one, paced by sleeping.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
  }
  if (renderer_ == nullptr) return Fail();
  if (RendersGlInSoftware()) {
    // A software OpenGL (as on a virtual X server) costs far more than writing the
    // already scaled frame straight into the window's own surface: do that instead.
    SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(window_) == nullptr) return Fail();
    surface_mode_ = true;
  }
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(window_), &mode) == 0 &&
      mode.refresh_rate > 0) {
    refresh_period_ms_ = 1000.0 / mode.refresh_rate;
  }
  return true;
}

bool LiveVideo::Fail() {
  std::fprintf(stderr, "intro: cannot open a window (%s); try --frames DIR\n", SDL_GetError());
  Close();
  return false;
}

bool LiveVideo::RendersGlInSoftware() {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) {
    return false;
  }
  using GetString = const unsigned char* (*)(unsigned int);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const unsigned char* name = get_string(0x1F01);  // GL_RENDERER
  if (name == nullptr) return false;
  const std::string renderer(reinterpret_cast<const char*>(name));
  return renderer.find("llvmpipe") != std::string::npos ||
         renderer.find("softpipe") != std::string::npos ||
         renderer.find("Software") != std::string::npos;
}

void LiveVideo::Close() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  texture_w_ = texture_h_ = cleared_w_ = cleared_h_ = 0;
  surface_mode_ = false;
}

void LiveVideo::Present(const machine::Refresh& refresh) {
  if (renderer_ == nullptr && !surface_mode_) return;
  const size_t size = static_cast<size_t>(refresh.width) * refresh.height;
  const bool same = refresh.height == last_height_ && last_pixels_.size() == size &&
                    std::equal(last_pixels_.begin(), last_pixels_.end(), refresh.pixels) &&
                    std::equal(last_dac_.begin(), last_dac_.end(), refresh.dac);
  if (!same) {
    last_pixels_.assign(refresh.pixels, refresh.pixels + size);
    last_dac_.assign(refresh.dac, refresh.dac + 768);
    last_height_ = refresh.height;
    Draw();
  } else if (!uncapped_) {
    clock_.PaceTo(1000.0 / refresh_period_ms_);  // nothing new to show: just keep the rate
  }
  if (!uncapped_) KeepToRefreshRate();
}

void LiveVideo::SetTitle(const char* title) {
  if (window_ != nullptr) SDL_SetWindowTitle(window_, title);
}

// The sharp 4:3 image at the letterbox size, drawn 1:1: no scaling is left to the
// renderer, which keeps software renderers cheap.
void LiveVideo::Draw() {
  if (surface_mode_) {
    DrawToSurface();
    return;
  }
  if (last_pixels_.empty() || renderer_ == nullptr) return;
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
    if (pitch == dest.w * 4) {
      scaler_.Scale(last_pixels_.data(), 320, last_height_, last_dac_.data(), dest.w, dest.h,
                    static_cast<uint32_t*>(texels));
    } else {
      scaled_.resize(static_cast<size_t>(dest.w) * dest.h);
      scaler_.Scale(last_pixels_.data(), 320, last_height_, last_dac_.data(), dest.w, dest.h,
                    scaled_.data());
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
}

// The same image written into the window surface, which keeps its contents: the
// black bars are drawn only when the window's size changes.
void LiveVideo::DrawToSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (last_pixels_.empty() || surface == nullptr) return;
  const Letterbox box = LetterboxFor(surface->w, surface->h);
  if (box.empty()) return;
  const SDL_Rect dest{box.x, box.y, box.width, box.height};
  if (cleared_w_ != surface->w || cleared_h_ != surface->h) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    cleared_w_ = surface->w;
    cleared_h_ = surface->h;
  }
  if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
  const bool xrgb = surface->format->BytesPerPixel == 4 && surface->format->Rmask == 0xFF0000 &&
                    surface->format->Gmask == 0x00FF00 && surface->format->Bmask == 0x0000FF;
  uint8_t* origin = static_cast<uint8_t*>(surface->pixels) + dest.y * surface->pitch;
  if (xrgb && surface->pitch % 4 == 0) {
    scaler_.Scale(last_pixels_.data(), 320, last_height_, last_dac_.data(), dest.w, dest.h,
                  reinterpret_cast<uint32_t*>(origin) + dest.x, surface->pitch / 4);
  } else {
    scaled_.resize(static_cast<size_t>(dest.w) * dest.h);
    scaler_.Scale(last_pixels_.data(), 320, last_height_, last_dac_.data(), dest.w, dest.h,
                  scaled_.data());
    SDL_ConvertPixels(dest.w, dest.h, SDL_PIXELFORMAT_RGB888, scaled_.data(), dest.w * 4,
                      surface->format->format, origin + dest.x * surface->format->BytesPerPixel,
                      surface->pitch);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  SDL_UpdateWindowSurfaceRects(window_, &dest, 1);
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
  char name[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(name, sizeof name, "intro-%Y%m%d-%H%M%S.png", std::localtime(&now));
  if (std::string error; !WriteRgbPng(name, 1600, 1200, rgb.data(), &error)) {
    std::fprintf(stderr, "intro: %s\n", error.c_str());
  }
}

void LiveVideo::ToggleFullscreen() {
  if (window_ == nullptr) return;
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void LiveVideo::WaitForRetrace() {
  if (uncapped_) clock_.PaceTo(70.0);
}

}  // namespace intro::host
