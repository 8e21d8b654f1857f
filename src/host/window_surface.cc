#include "host/window_surface.h"

namespace intro::host {

bool IsSoftwareGl(const std::string& gl_renderer) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software"}) {
    if (gl_renderer.find(name) != std::string::npos) return true;
  }
  return false;
}

DrawPath ChooseDrawPath() {
  // A hidden window of its own asks the OpenGL driver who it is; no OpenGL at all
  // (the dummy driver, a server without GLX) means software drawing as well.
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
      scaler_->Scale(pixels, 320, height, dac, dest.w, dest.h,
                     reinterpret_cast<uint32_t*>(origin) + dest.x, surface->pitch / 4);
    } else {
      scaled_.resize(static_cast<size_t>(dest.w) * dest.h);
      scaler_->Scale(pixels, 320, height, dac, dest.w, dest.h, scaled_.data());
      SDL_ConvertPixels(dest.w, dest.h, SDL_PIXELFORMAT_RGB888, scaled_.data(), dest.w * 4,
                        format->format, origin + dest.x * format->BytesPerPixel, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  }
  if (repaint_) {
    pushed_.push_back(SDL_Rect{0, 0, surface->w, surface->h});
  } else if (dest.w > 0) {
    pushed_.push_back(dest);
  }
  if (!pushed_.empty() &&
      SDL_UpdateWindowSurfaceRects(window, pushed_.data(), static_cast<int>(pushed_.size())) != 0) {
    return false;
  }
  repaint_ = false;
  return true;
}

}  // namespace intro::host
