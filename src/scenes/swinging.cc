// The "swinging" scene: a noisy blue gradient rolls in, a curtain of it opens on a
// swinging swirl wall with trails, the caption comes up and black bars close in.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/clock.h"
#include "core/extended.h"
#include "core/pages.h"
#include "core/random.h"
#include "effects/pictures.h"
#include "effects/rotozoom.h"
#include "effects/text.h"
#include "scenes/scenes.h"

namespace intro {
namespace {

// Texture column 73.3125, row 94.921875.
constexpr uint16_t kCentreU = 18768;
constexpr uint16_t kCentreV = 24300;

uint16_t SwingAngle() { return static_cast<uint8_t>(-(TickCount() / 10)); }

// The zoom swings between 85 and 165, one period every 2.5 s.
uint16_t SwingZoom() {
  return static_cast<uint16_t>((Sin(TickCount() / Extended(400)) * 40).RoundToInteger() + 125);
}

void BuildGradientAndTexture() {
  uint8_t* video = PageBytes(VideoMemory);
  uint8_t* texture = PageBytes(PageB);
  uint8_t* gradient = PageBytes(PageA);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      texture[static_cast<uint16_t>(y * 256 + x)] = video[y * 320 + x];
      // Double products: 0.14 is held a hair above its exact value, so 75 * 0.14
      // rounds up to 11.
      const uint32_t noise = Random(4);
      gradient[y * 320 + x] =
          static_cast<uint8_t>(noise + std::nearbyint(y * 0.2) + std::nearbyint(x * 0.14));
    }
  }
}

// Rows 1..n of each column x copied from the gradient, n = TickCount div 20 read afresh
// for each column. Between two refreshes the reads agree, and whole rows are copied.
void RollGradient(uint8_t* frame, const uint8_t* gradient) {
  uint16_t t = 0;
  if (SteadyTickCount(320, &t)) {
    const int n = t / 20;
    for (int y = 1; y <= n; ++y) std::memcpy(frame + y * 320, gradient + y * 320, 320);
    return;
  }
  for (int x = 0; x < 320; ++x) {
    const int n = TickCount() / 20;
    for (int y = 1; y <= n; ++y) frame[y * 320 + x] = gradient[y * 320 + x];
  }
}

// 320 bytes from `from` in the gradient to `to` in the frame, both offsets wrapping
// within their Page as the byte-wise loop's do.
void CopyRow(uint8_t* frame, uint16_t to, const uint8_t* gradient, uint16_t from) {
  if (to <= 65536 - 320 && from <= 65536 - 320) {
    std::memcpy(frame + to, gradient + from, 320);
    return;
  }
  for (int x = 0; x < 320; ++x) {
    frame[static_cast<uint16_t>(to + x)] = gradient[static_cast<uint16_t>(from + x)];
  }
}

// The curtain's rows 0..n and 200-n..200, TickCount read afresh for each byte written.
// A row whose 640 reads agree is copied whole: its upper and lower rows are different
// rows except at y = 100, where the lower one is written last as in the byte-wise loop.
void DrawCurtain(uint8_t* frame, const uint8_t* gradient, int n) {
  for (int y = 0; y <= n; ++y) {
    uint16_t t = 0;
    if (SteadyTickCount(2 * 320, &t)) {
      CopyRow(frame, static_cast<uint16_t>(y * 320), gradient,
              static_cast<uint16_t>((t / 70 + y) * 320));
      CopyRow(frame, static_cast<uint16_t>((200 - y) * 320), gradient,
              static_cast<uint16_t>((200 - (t / 75 + y)) * 320));
      continue;
    }
    for (int x = 0; x < 320; ++x) {
      frame[static_cast<uint16_t>(y * 320 + x)] =
          gradient[static_cast<uint16_t>((TickCount() / 70 + y) * 320 + x)];
      frame[static_cast<uint16_t>((200 - y) * 320 + x)] =
          gradient[static_cast<uint16_t>((200 - (TickCount() / 75 + y)) * 320 + x)];
    }
  }
}

// Rows 20..h and 200-h..180 cleared. The order of the zero writes does not matter, so
// whole rows are cleared while none of them wraps around the Page.
void CloseBars(uint8_t* frame, int h) {
  if (h <= 200) {
    for (int y = 20; y <= h; ++y) {
      std::memset(frame + y * 320, 0, 320);
      std::memset(frame + (200 - y) * 320, 0, 320);
    }
    return;
  }
  for (int x = 0; x < 320; ++x) {
    for (int y = 20; y <= h; ++y) {
      frame[static_cast<uint16_t>(y * 320 + x)] = 0;
      frame[static_cast<uint16_t>((200 - y) * 320 + x)] = 0;
    }
  }
}

}  // namespace

void SwingingScene() {
  for (int c = 1; c <= 255; ++c) SetPaletteEntry(static_cast<uint8_t>(c), 0, 0, 0);
  ClearPage(VideoMemory);
  BuildSwirlWall();
  BuildGradientAndTexture();
  ClearPage(PageD);
  ClearPage(VideoMemory);
  for (int c = 0; c <= 255; ++c) SetPaletteEntry(static_cast<uint8_t>(c), 0, 0, c / 4);
  SetTickCount(0);
  ClearPage(PageC);

  uint8_t* frame = PageBytes(PageC);
  const uint8_t* gradient = PageBytes(PageA);

  // The gradient rolls in from the top, one row every 20 ms; no key is looked at.
  do {
    if (TickCount() < 4000) RollGradient(frame, gradient);
    CopyPage(PageC, VideoMemory);
  } while (TickCount() <= 6000);

  // The swinging wall behind the opening curtain.
  SetTickCount(0);
  SetPaletteEntry(255, 60, 60, 60);
  do {
    const uint16_t angle = SwingAngle();
    const uint16_t zoom = SwingZoom();
    RotozoomBandShifted(kCentreU, kCentreV, zoom, angle);
    BlendPage(PageD, PageC, 2);
    if (TickCount() > 3000) DrawText(PageC, 20, 160, 2, "swinging", true);
    if (TickCount() < 7000) DrawCurtain(frame, gradient, 100 - TickCount() / 70);
    CopyPage(PageC, VideoMemory);
    PollEscape();
  } while (AbortFlag == 0 && TickCount() <= 14000);

  // Black bars close in from rows 20 and 180; a held Esc ends this after one frame.
  SetTickCount(0);
  do {
    const uint16_t angle = SwingAngle();
    const uint16_t zoom = SwingZoom();
    RotozoomBandShifted(kCentreU, kCentreV, zoom, angle);
    BlendPage(PageD, PageC, 2);
    DrawText(PageC, 20, 160, 2, "swinging", true);
    CloseBars(frame, TickCount() / 40 + 20);
    CopyPage(PageC, VideoMemory);
  } while (In8(kKeyboardData) != kEscMake && TickCount() <= 3200);
}

}  // namespace intro
