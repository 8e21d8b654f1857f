// The "swinging" scene: a noisy blue gradient rolls in, a curtain of it opens on a
// swinging swirl wall with trails, the caption comes up and black bars close in.
#include <cmath>
#include <cstdint>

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
    if (TickCount() < 4000) {
      for (int x = 0; x < 320; ++x) {
        const int n = TickCount() / 20;
        for (int y = 1; y <= n; ++y) frame[y * 320 + x] = gradient[y * 320 + x];
      }
    }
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
    if (TickCount() < 7000) {
      const int n = 100 - TickCount() / 70;
      for (int y = 0; y <= n; ++y) {
        for (int x = 0; x < 320; ++x) {
          frame[static_cast<uint16_t>(y * 320 + x)] =
              gradient[static_cast<uint16_t>((TickCount() / 70 + y) * 320 + x)];
          frame[static_cast<uint16_t>((200 - y) * 320 + x)] =
              gradient[static_cast<uint16_t>((200 - (TickCount() / 75 + y)) * 320 + x)];
        }
      }
    }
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
    const int h = TickCount() / 40 + 20;
    for (int x = 0; x < 320; ++x) {
      for (int y = 20; y <= h; ++y) {
        frame[static_cast<uint16_t>(y * 320 + x)] = 0;
        frame[static_cast<uint16_t>((200 - y) * 320 + x)] = 0;
      }
    }
    CopyPage(PageC, VideoMemory);
  } while (In8(kKeyboardData) != kEscMake && TickCount() <= 3200);
}

}  // namespace intro
