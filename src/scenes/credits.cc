// The credits scene: the swirl wall turns and pulses in a red gradient, smeared into
// trails, while the four credits come and melt away; then a steady zoom into it.
#include <cstdint>

#include "core/clock.h"
#include "core/extended.h"
#include "core/pages.h"
#include "effects/pictures.h"
#include "effects/rotozoom.h"
#include "effects/text.h"
#include "scenes/credits_internal.h"
#include "scenes/scenes.h"

namespace intro {
namespace credits {

Extended RedFactor[256];

void ComputeRedFactors() {
  RedFactor[0] = 0;
  for (int c = 1; c <= 127; ++c) RedFactor[c] = Extended(45 - c / 3) / 4000;
  for (int c = 128; c <= 255; ++c) RedFactor[c] = Extended(c / 3 - 38) / 4000;
}

void DrawCaptions(uint16_t t) {
  for (const Caption& caption : kCaptions) {
    if (t > caption.from && t < caption.to) {
      DrawText(PageA, caption.x, caption.y, 2, caption.text, true);
    }
  }
}

void FadeInPalette(uint16_t t) {
  if (t >= 3900) return;
  for (int c = 0; c <= 254; ++c) {
    SetPaletteEntry(static_cast<uint8_t>(c),
                    static_cast<uint8_t>((RedFactor[c] * t).RoundToInteger()), 0, 0);
  }
}

}  // namespace credits

namespace {

// Texture column 73.3125, row 110.546875.
constexpr uint16_t kCentreU = 18768;
constexpr uint16_t kCentreV = 28300;

}  // namespace

void CreditsScene() {
  using namespace credits;
  BiosSetVideoMode(0x13);
  for (int c = 0; c <= 255; ++c) SetPaletteEntry(static_cast<uint8_t>(c), 0, 0, 0);
  BuildSwirlWall();
  uint8_t* texture = PageBytes(PageB);
  const uint8_t* video = PageBytes(VideoMemory);
  for (int i = 0; i < 65536; ++i) texture[i] = 0;
  // Each 320-wide row overwrites the last 64 bytes of the 256-wide row before.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) texture[y * 256 + x] = video[y * 320 + x];
  }
  ClearPage(VideoMemory);
  ClearPage(PageA);
  ComputeRedFactors();
  SetPaletteEntry(255, 50, 50, 40);
  SetTickCount(0);
  uint16_t offset = 0;  // collects TickCount at every pulse restart

  // The wall pulses towards the viewer about three times a second; the scene time T
  // runs on across the restarts, and the loop can only end at one of them.
  for (;;) {
    const uint16_t t = static_cast<uint16_t>(TickCount() + offset);
    const uint16_t angle = static_cast<uint8_t>(-(t / 10));
    const uint16_t zoom = static_cast<uint16_t>(200 - TickCount() / 3);
    RotozoomBandKeyed(kCentreU, kCentreV, zoom, angle);
    BlendPage(PageD, PageA, 2);
    DrawCaptions(t);
    CopyPage(PageA, VideoMemory);
    FadeInPalette(t);
    PollEscape();
    if (PulseRestarts(zoom, AbortFlag)) {
      offset = static_cast<uint16_t>(offset + TickCount());
      SetTickCount(0);
      if (t > 15000 || In8(kKeyboardData) == kEscMake) break;
    }
  }

  // The closing zoom into the texture; a held Esc ends it after one frame.
  SetTickCount(15000);
  uint16_t zoom = 200;
  do {
    const uint16_t angle = static_cast<uint8_t>(-(TickCount() / 10));
    if (TickCount() < 17000) zoom = static_cast<uint16_t>(200 - (TickCount() - 15000) / 10);
    RotozoomBandKeyed(kCentreU, kCentreV, zoom, angle);
    BlendPage(PageD, PageA, 2);
    CopyPage(PageA, VideoMemory);
  } while (TickCount() <= 16800 && In8(kKeyboardData) != kEscMake);
}

}  // namespace intro
