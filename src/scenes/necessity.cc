// The "necessity" scene: a wall of stone plates fades in and the coil tumbles out of
// it; then the wall itself zooms and turns while the palette flashes, the captions
// come up and two dark blue bars close in.
#include <cstdint>
#include <cstring>

#include "core/clock.h"
#include "core/extended.h"
#include "core/pages.h"
#include "effects/pictures.h"
#include "effects/rotozoom.h"
#include "effects/text.h"
#include "engine3d/mesh.h"
#include "engine3d/raster.h"
#include "engine3d/transform.h"
#include "scenes/fade_steps.h"
#include "scenes/necessity_internal.h"
#include "scenes/palettes.h"
#include "scenes/scenes.h"

namespace intro {
namespace necessity {

PaletteColour FlashPalette[kPlateColours];

namespace {

constexpr Extended kFlashGreenFactor = Extended::Decimal("0.20862068966");
constexpr Extended kRemapFactor = Extended::Decimal("0.02");
constexpr int kRemapOffset = 8;
constexpr uint8_t kBarColour = 90;

// Nearest integer, ties to even (the default rounding mode).
int64_t Round(Extended x) { return x.RoundToInteger(); }

}  // namespace

PaletteColour FlashColour(int c) {
  const uint8_t green = c <= 10 ? 0 : static_cast<uint8_t>(Round((c - 10) * kFlashGreenFactor));
  return {static_cast<uint8_t>(c / 16), green, 0};
}

uint8_t FadeInComponent(uint8_t p, uint16_t t) {
  return static_cast<uint8_t>(Round(kFadeStepPerMs[p] * t));
}

uint8_t FlashAngle(uint16_t tick) {
  // A signed difference: before 5500 ms the quotient is negative and truncates toward 0.
  const int16_t since = static_cast<int16_t>(tick - 5500);
  return static_cast<uint8_t>(-(since / 20));
}

uint8_t RemapTexel(uint8_t texel) {
  // The product is rounded to extended precision before the cut: 50 * 0.02 is 1.
  const Extended scaled = (texel - kRemapOffset) * kRemapFactor;
  return static_cast<uint8_t>(scaled.Truncate());
}

void LayBrickWall() {
  uint8_t* video = PageBytes(VideoMemory);
  // Bricks are the plate without its top row and rightmost column, read in place after
  // the writes before. A brick at column -1 lands in the last byte of the row above.
  for (int x = 1; x <= 97; ++x) {
    for (int y = 1; y <= 33; ++y) {
      for (int i = 0; i <= 3; ++i) {
        for (int j = 0; j <= 2; ++j) {
          if (x + 97 * i < 320 && y + 64 * j < 200) {
            video[static_cast<uint16_t>((y + 64 * j) * 320 + x + 97 * i - 2)] =
                video[static_cast<uint16_t>(y * 320 + x)];
          }
        }
      }
    }
  }
  // The second rows of bricks, 48 columns further left; c wraps for the leftmost.
  for (int x = 1; x <= 97; ++x) {
    for (int y = 1; y <= 33; ++y) {
      for (int i = 0; i <= 3; ++i) {
        for (int j = 0; j <= 2; ++j) {
          const uint16_t c = static_cast<uint16_t>(x + 97 * i - 48);
          if (c < 320 && c != 0 && y + 33 + 64 * j < 200) {
            video[static_cast<uint16_t>((y + 33 + 64 * j) * 320 + c - 2)] =
                video[static_cast<uint16_t>(y * 320 + x)];
          }
        }
      }
    }
  }
}

void DrawBars(uint16_t w) {
  uint8_t* frame = PageBytes(PageD);
  // At x = 0 the right-hand write is column 0 of the next row (offset 64,000 after
  // the last row). Every write is the same colour, so while no offset wraps around the
  // Page the columns are filled row by row.
  if (w <= 320) {
    for (int y = 0; y <= 199; ++y) {
      std::memset(frame + y * 320, kBarColour, w + 1u);
      std::memset(frame + y * 320 + 320 - w, kBarColour, w + 1u);
    }
    return;
  }
  for (int x = 0; x <= w; ++x) {
    for (int y = 0; y <= 199; ++y) {
      frame[static_cast<uint16_t>(y * 320 + x)] = kBarColour;
      frame[static_cast<uint16_t>(y * 320 + 320 - x)] = kBarColour;
    }
  }
}

}  // namespace necessity

namespace {

// Texture column 73.3125, row 101.5625.
constexpr uint16_t kCentreU = 18768;
constexpr uint16_t kCentreV = 26000;

void SetFlashEntries(const PaletteColour* palette) {
  for (int c = 1; c <= 83; ++c) {
    SetPaletteEntry(static_cast<uint8_t>(c), palette[c].red, palette[c].green, palette[c].blue);
  }
  SetPaletteEntry(0, 0, 0, 0);
}

uint16_t TumbleAngle() { return static_cast<uint16_t>((TickCount() / 9) % 1024); }

}  // namespace

void NecessityScene() {
  using namespace necessity;
  // VideoMemory still holds the credits' last frame; the bricks leave some of it.
  for (int c = 0; c <= 255; ++c) SetPaletteEntry(static_cast<uint8_t>(c), 0, 0, 0);
  ShowPicture(Picture98x34);
  LayBrickWall();
  CopyPage(VideoMemory, PageD);
  ClearPage(VideoMemory);
  ShowPicture(Picture320x140);
  CopyPage(VideoMemory, PageB);
  ClearPage(VideoMemory);
  for (int i = 0; i < Mesh3.vertex_count; ++i) {
    Mesh3.vertices[i].u %= 128;
    Mesh3.vertices[i].v %= 128;
  }
  // The object's texture: the swinging scene's last frame, cut to 0..4.
  uint8_t* texture = PageBytes(PageC);
  for (uint32_t i = 0; i < 0x10000; ++i) texture[i] = RemapTexel(texture[i]);
  PrepareMesh(Mesh3);
  SetTickCount(0);
  CopyPage(PageD, VideoMemory);

  // The wall fades in, never quite reaching its stored colours.
  while (TickCount() <= 4800) {
    for (int c = 0; c <= 83; ++c) {
      const PaletteColour& stone = PlatePalette[c];
      const uint8_t red = FadeInComponent(stone.red, TickCount());
      const uint8_t green = FadeInComponent(stone.green, TickCount());
      const uint8_t blue = FadeInComponent(stone.blue, TickCount());
      SetPaletteEntry(static_cast<uint8_t>(c), red, green, blue);
    }
    WaitRetrace();
  }

  // The coil flies out of the wall tumbling about all three axes, then off to the left.
  ObjectPosX = 0;
  ObjectPosY = 0;
  SetTickCount(0);
  do {
    const uint16_t angle_x = TumbleAngle();
    const uint16_t angle_y = TumbleAngle();
    const uint16_t angle_z = TumbleAngle();
    if (TickCount() < 4000) ObjectPosZ = static_cast<int16_t>(TickCount() - 3500);
    if (TickCount() > 10000) {
      ObjectPosX = static_cast<int16_t>(-(static_cast<uint16_t>(TickCount() - 10000) / 5));
    }
    RotateMesh(Mesh3, angle_x, angle_y, angle_z);
    ProjectVertices();
    CopyPage(PageD, PageA);
    DrawMesh(Mesh3, DrawStyle::WideStyle);
    CopyPage(PageA, VideoMemory);
    PollEscape();
  } while (AbortFlag == 0 && TickCount() <= 18000);

  // The second half runs also after Esc. The wall becomes a 256-wide texture.
  uint8_t* wall = PageBytes(PageB);
  const uint8_t* frame = PageBytes(PageD);
  for (int y = 0; y <= 199; ++y) {
    for (int x = 0; x <= 319; ++x) {
      wall[static_cast<uint16_t>(y * 256 + x)] = frame[static_cast<uint16_t>(y * 320 + x)];
    }
  }
  for (int c = 1; c <= 83; ++c) {
    FlashPalette[c] = FlashColour(c);
    const PaletteColour& stone = PlatePalette[c];
    SetPaletteEntry(static_cast<uint8_t>(c), stone.red, stone.green, stone.blue);
  }
  int16_t angle = 0;
  uint16_t zoom = 320;
  SetPaletteEntry(255, 60, 60, 60);
  SetPaletteEntry(90, 5, 5, 15);
  SetTickCount(0);

  // Zoom in to twice the size; the turn starts at six seconds.
  do {
    if (TickCount() > 6000) {
      angle = static_cast<int16_t>(-(static_cast<uint16_t>(TickCount() - 6000) / 20));
    }
    if (TickCount() < 8000) zoom = static_cast<uint16_t>(320 - TickCount() / 50);
    RotozoomScreenB(kCentreU, kCentreV, zoom, static_cast<uint8_t>(angle));
    CopyPage(PageD, VideoMemory);
    PollEscape();
  } while (AbortFlag == 0 && TickCount() <= 8000);

  // The palette flips once a second, dark olive first; captions, then the bars.
  int flip = 1;
  do {
    const uint16_t start = TickCount();
    ++flip;
    if (flip == 1) SetFlashEntries(PlatePalette);
    if (flip == 2) {
      SetFlashEntries(FlashPalette);
      flip = 0;
    }
    uint16_t dt;
    do {
      dt = static_cast<uint16_t>(TickCount() - start);
      RotozoomScreenB(kCentreU, kCentreV, zoom, FlashAngle(TickCount()));
      if (TickCount() > 8050) DrawText(PageD, 80, 40, 2, "quavel", true);
      if (TickCount() > 10050) DrawText(PageD, 130, 70, 2, "or", true);
      if (TickCount() > 12050) DrawText(PageD, 150, 100, 2, "necessity", true);
      if (TickCount() > 18000 && TickCount() < 23500) {
        DrawBars(static_cast<uint16_t>(static_cast<uint16_t>(TickCount() - 18000) / 25));
      }
      CopyPage(PageD, VideoMemory);
      PollEscape();
    } while (dt <= 1000 && AbortFlag == 0);
  } while (TickCount() <= 23000 && AbortFlag == 0);
}

}  // namespace intro
