// The first object scene: the letters, mirroring the 320x140 picture, spin across a
// noisy red gradient in the 400-line layout.
#include <array>
#include <cstdint>

#include "core/clock.h"
#include "core/extended.h"
#include "core/pages.h"
#include "core/random.h"
#include "core/unchained400.h"
#include "effects/pictures.h"
#include "engine3d/mesh.h"
#include "engine3d/raster.h"
#include "engine3d/transform.h"
#include "scenes/first_object_internal.h"
#include "scenes/scenes.h"

namespace intro {
namespace {

constexpr Extended kVioletRedFactor = Extended::Decimal("0.33529411765");
constexpr Extended kVioletBlueFactor = Extended::Decimal("0.78529411765");
constexpr Extended kRowFactor = Extended::Decimal("0.4");
constexpr Extended kColumnFactor = Extended::FromFloat(0.5f);
constexpr Extended kFadeRedFactor = Extended::Decimal("0.18");
constexpr Extended kFadeLength = Extended::FromFloat(4000.0f);
constexpr Extended kRemapFactor = Extended::Decimal("0.02");
constexpr int kRemapOffset = 18;

constexpr int kBackgroundColumns = 160;
constexpr int kBackgroundRows = 197;

// Nearest integer, ties to even (the default rounding mode).
int64_t Round(Extended x) { return x.RoundToInteger(); }

void BlackPalette() {
  for (int i = 0; i <= 255; ++i) SetPaletteEntry(static_cast<uint8_t>(i), 0, 0, 0);
}

}  // namespace

uint8_t VioletRed(int i) { return static_cast<uint8_t>(Round(i * kVioletRedFactor)); }

uint8_t VioletBlue(int i) { return static_cast<uint8_t>(Round(i * kVioletBlueFactor)); }

uint8_t BackgroundValue(int x, int y, uint32_t noise) {
  const Extended column = kColumnFactor * x;
  return static_cast<uint8_t>(80 + noise + Round(kRowFactor * y) + Round(column));
}

void DrawObjectBackground() {
  uint8_t* video = PageBytes(VideoMemory);
  for (int x = 0; x < kBackgroundColumns; ++x) {
    for (int y = 0; y < kBackgroundRows; ++y) {
      video[320 * y + x] = BackgroundValue(x, y, Random(4));
    }
  }
}

uint8_t FadeRed(int i, uint16_t t) {
  // The fade asks for every entry of every frame at one clock reading: the products
  // (i - 80) * 0.18 are tabled and the fraction kept for the last reading, the same
  // values as computing them each time.
  static const std::array<Extended, 256> kSteps = [] {
    std::array<Extended, 256> steps{};
    for (int entry = 0; entry < 256; ++entry) steps[entry] = (entry - 80) * kFadeRedFactor;
    return steps;
  }();
  static uint16_t last_t = 0;
  static Extended fraction = Extended(last_t) / kFadeLength;
  if (t != last_t) {
    last_t = t;
    fraction = Extended(t) / kFadeLength;
  }
  const Extended step = i >= 0 && i < 256 ? kSteps[i] : (i - 80) * kFadeRedFactor;
  return static_cast<uint8_t>(Round(step * fraction));
}

uint8_t RemapTexel(uint8_t texel) {
  const Extended scaled = (texel - kRemapOffset) * kRemapFactor;
  return static_cast<uint8_t>(scaled.Truncate());
}

int16_t FlightPosX(uint16_t t) { return static_cast<int16_t>(t / 5 - 900); }

uint16_t FlightAngleZ(uint16_t t) { return static_cast<uint16_t>((t / 3) % 1024); }

void FirstObjectScene() {
  // Set-up: runs in full even after Esc in the opening scene.
  ClearPage(PageC);
  BlackPalette();
  ShowPicture(Picture320x140);
  CopyPage(VideoMemory, PageB);
  SetUnchained400();
  BlackPalette();
  for (int i = 1; i <= 80; ++i) {
    SetPaletteEntry(static_cast<uint8_t>(i), VioletRed(i), 0, VioletBlue(i));
  }
  DrawObjectBackground();
  CopyPage(VideoMemory, PageD);
  if (AbortFlag == 1) return;

  // Fade the background in to red, timed from the driver's reset.
  do {
    for (int i = 80; i <= 245; ++i) {
      SetPaletteEntry(static_cast<uint8_t>(i), FadeRed(i, TickCount()), 0, 0);
    }
    WaitRetrace();
    PollEscape();
  } while (!(TickCount() > 3900 || AbortFlag == 1));
  if (AbortFlag == 1) return;  // Esc during the fade-in skips the pause and the flight.

  // Pause, then prepare the texture Page and the object.
  SetTickCount(0);
  WaitWhileTickAtMost(1000);
  uint8_t* texture = PageBytes(PageC);
  for (uint32_t j = 0; j < 0x10000; ++j) texture[j] = RemapTexel(texture[j]);
  ObjectPosY = -5;
  ObjectPosZ = 0;
  ClearPage(PageA);
  SetTickCount(0);

  // The flight from left to right.
  do {
    ObjectPosX = FlightPosX(TickCount());
    const uint16_t angle_z = FlightAngleZ(TickCount());
    RotateMesh(Mesh1, 768, 768, angle_z);
    ProjectVertices();
    CopyPage(PageD, PageA);
    DrawMesh(Mesh1, DrawStyle::NarrowStyle);
    CopyPage(PageA, VideoMemory);
    PollEscape();
  } while (AbortFlag == 0 && ObjectPosX <= 600);
}

}  // namespace intro
