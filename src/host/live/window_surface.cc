#include "host/live/window_surface.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace intro::host {
namespace {

// Each rectangle is a request of its own to the display, so runs of changed rows a
// few rows apart go as one, and past a handful the closest runs are joined.
constexpr int kJoinGap = 8;
constexpr size_t kMostRects = 8;

void JoinBands(std::vector<SharpScaler::Band>* bands) {
  std::vector<SharpScaler::Band>& b = *bands;
  size_t count = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    if (count > 0 && b[i].first - b[count - 1].last <= kJoinGap) {
      b[count - 1].last = b[i].last;
    } else {
      b[count++] = b[i];
    }
  }
  b.resize(count);
  while (b.size() > kMostRects) {
    size_t closest = 1;
    for (size_t i = 2; i < b.size(); ++i) {
      if (b[i].first - b[i - 1].last < b[closest].first - b[closest - 1].last) closest = i;
    }
    b[closest - 1].last = b[closest].last;
    b.erase(b.begin() + static_cast<std::ptrdiff_t>(closest));
  }
}

}  // namespace

bool IsSoftwareGl(const std::string& gl_renderer) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software"}) {
    if (gl_renderer.find(name) != std::string::npos) return true;
  }
  return false;
}

bool MayHaveHardwareGl(const std::string& video_driver, bool gpu_device) {
  if (video_driver == "dummy" || video_driver == "offscreen") return false;
  return gpu_device;
}

bool GpuDevicePresent() {
#if defined(__linux__)
  // Direct rendering needs a device node: the DRM ones, or NVIDIA's own driver's.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("render", 0) == 0 || name.rfind("card", 0) == 0) return true;
  }
  return std::filesystem::exists("/dev/nvidiactl", error);
#else
  return true;
#endif
}

DrawPath ChooseDrawPath() {
  // Where OpenGL can only be software there is nothing to ask: an OpenGL context
  // made just to learn that costs tens of milliseconds and leaves the rasteriser's
  // threads running to the end.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!MayHaveHardwareGl(driver != nullptr ? driver : "", GpuDevicePresent())) {
    return DrawPath::kWindowSurface;
  }
  // A hidden window of its own asks the OpenGL driver who it is; no OpenGL at all
  // (a server without GLX) means software drawing as well.
  SDL_Window* probe =
      SDL_CreateWindow("intro", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (probe == nullptr) return DrawPath::kWindowSurface;
  DrawPath path = DrawPath::kWindowSurface;
  if (SDL_GLContext context = SDL_GL_CreateContext(probe); context != nullptr) {
    using GetString = const unsigned char* (*)(unsigned int);
    auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = get_string != nullptr ? get_string(0x1F01) : nullptr;  // RENDERER
    if (name != nullptr && !IsSoftwareGl(reinterpret_cast<const char*>(name))) {
      path = DrawPath::kRenderer;
    }
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(probe);
  return path;
}

bool SurfacePresenter::Present(SDL_Window* window, const uint8_t* pixels, int height,
                               const uint8_t* dac) {
  pushed_.clear();
  boxes_.clear();
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return false;
  // A new surface (SDL makes one on every size change) holds nothing yet.
  if (surface != surface_ || surface->w != width_ || surface->h != height_) {
    surface_ = surface;
    width_ = surface->w;
    height_ = surface->h;
    repaint_ = true;
  }
  const Letterbox box = LetterboxFor(surface->w, surface->h);
  const SDL_Rect dest{box.x, box.y, box.empty() ? 0 : box.width, box.empty() ? 0 : box.height};
  if (repaint_) SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  if (dest.w > 0) {
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    const SDL_PixelFormat* format = surface->format;
    const bool xrgb = format->BytesPerPixel == 4 && format->Rmask == 0xFF0000 &&
                      format->Gmask == 0x00FF00 && format->Bmask == 0x0000FF;
    uint8_t* origin = static_cast<uint8_t*>(surface->pixels) + dest.y * surface->pitch;
    if (xrgb && surface->pitch % 4 == 0) {
      // The surface still holds the last picture unless it is new or lost: the scaler
      // then rewrites only the rows whose source rows changed.
      uint32_t* target = reinterpret_cast<uint32_t*>(origin) + dest.x;
      const bool kept = !repaint_ && target == kept_target_ && surface->pitch == kept_pitch_;
      kept_target_ = target;
      kept_pitch_ = surface->pitch;
      // Only the display reads the surface: stored past this processor's caches.
      scaler_->set_streaming(true);
      scaler_->Scale(pixels, 320, height, dac, dest.w, dest.h, target, surface->pitch / 4, kept,
                     &bands_);
      if (!kept) bands_.assign(1, SharpScaler::Band{0, dest.h});
      if (overlay_ != nullptr) {
        overlay_->Draw(target, surface->pitch / 4, dest.w, dest.h, bands_, !kept, &boxes_);
      }
    } else {
      kept_target_ = nullptr;
      bands_.assign(1, SharpScaler::Band{0, dest.h});
      scaler_->set_streaming(false);  // read back right away by the conversion
      scaled_.resize(static_cast<size_t>(dest.w) * dest.h);
      scaler_->Scale(pixels, 320, height, dac, dest.w, dest.h, scaled_.data());
      if (overlay_ != nullptr) overlay_->Draw(scaled_.data(), dest.w, dest.w, dest.h, {}, true);
      SDL_ConvertPixels(dest.w, dest.h, SDL_PIXELFORMAT_RGB888, scaled_.data(), dest.w * 4,
                        format->format, origin + dest.x * format->BytesPerPixel, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  if (repaint_) {
    pushed_.push_back(SDL_Rect{0, 0, surface->w, surface->h});
  } else if (dest.w > 0) {
    // Only the rows the scaler rewrote: nothing at all when no source row changed.
    JoinBands(&bands_);
    for (const SharpScaler::Band& band : bands_) {
      pushed_.push_back(SDL_Rect{dest.x, dest.y + band.first, dest.w, band.last - band.first});
    }
    for (const DisplayOverlay::Box& box : boxes_) {
      pushed_.push_back(SDL_Rect{dest.x + box.x, dest.y + box.y, box.width, box.height});
    }
  }
  if (!pushed_.empty() &&
      SDL_UpdateWindowSurfaceRects(window, pushed_.data(), static_cast<int>(pushed_.size())) != 0) {
    return false;
  }
  repaint_ = false;
  return true;
}

}  // namespace intro::host
