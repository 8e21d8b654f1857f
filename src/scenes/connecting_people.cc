// The "connecting people" scene: the striped sphere spins and backs away on black,
// the captions come up, then picture and music fade out together and the show ends.
#include <cstdint>

#include "core/clock.h"
#include "core/extended.h"
#include "core/pages.h"
#include "effects/pictures.h"
#include "effects/text.h"
#include "engine3d/mesh.h"
#include "engine3d/raster.h"
#include "engine3d/transform.h"
#include "music/player.h"
#include "scenes/connecting_people_internal.h"
#include "scenes/fade_steps.h"
#include "scenes/palettes.h"
#include "scenes/scenes.h"

namespace intro {
namespace connecting_people {

uint8_t FadeOutComponent(uint8_t p, uint16_t tc) {
  const int64_t d = (kFadeStepPerMs[p] * static_cast<uint16_t>(tc - kFadeStart)).RoundToInteger();
  return p > d ? static_cast<uint8_t>(p - d) : 0;
}

uint16_t FadeVolume(uint16_t tc) {
  return static_cast<uint16_t>(120 - static_cast<uint16_t>(tc - kFadeStart) / 40);
}

}  // namespace connecting_people

namespace {

void BlackPalette(int last) {
  for (int c = 0; c <= last; ++c) SetPaletteEntry(static_cast<uint8_t>(c), 0, 0, 0);
}

}  // namespace

void ConnectingPeopleScene() {
  using namespace connecting_people;
  BiosSetVideoMode(0x13);
  PrepareMesh(Mesh2);
  BlackPalette(255);
  // The texture: the 86-row picture over zero rows.
  ShowPicture(Picture320x86);
  CopyPage(VideoMemory, PageC);
  ClearPage(VideoMemory);
  // The environment map: rows 54..150 of PageB, the rest as the last scene left it.
  ShowPicture(Picture320x96);
  uint8_t* environment = PageBytes(PageB);
  const uint8_t* video = PageBytes(VideoMemory);
  for (int x = 0; x <= 319; ++x) {
    for (int y = 0; y <= 96; ++y) environment[(y + 54) * 320 + x] = video[y * 320 + x];
  }
  ClearPage(VideoMemory);
  for (int c = 0; c < kPictureColours; ++c) {
    const PaletteColour& colour = PicturePalette[c];
    SetPaletteEntry(static_cast<uint8_t>(c), colour.red, colour.green, colour.blue);
  }
  SetPaletteEntry(255, 63, 63, 63);
  uint8_t* texture = PageBytes(PageC);
  for (uint32_t i = 0; i < 0x10000; ++i) texture[i] = LowerTexel(texture[i]);
  ObjectPosX = 0;
  ObjectPosY = 0;
  SetTickCount(0);
  EnvCenterX = 200;
  EnvCenterY = 127;

  // The sphere backs away for ten seconds, tilted half a turn, spinning about Z.
  do {
    ClearPage(PageA);
    if (TickCount() < 10000) ObjectPosZ = static_cast<int16_t>(TickCount() / 5 - 3800);
    const uint16_t spin = static_cast<uint16_t>((TickCount() / 12) % 1024);
    RotateMesh(Mesh2, 512, 0, spin);
    ProjectVertices();
    DrawMesh(Mesh2, DrawStyle::TexturedStyle);
    if (TickCount() > 11000) DrawText(PageA, 40, 30, 2, "quavel", true);
    if (TickCount() > 13000) DrawText(PageA, 30, 170, 2, "connecting people", true);
    CopyPage(PageA, VideoMemory);
    // Picture and music fade out together; the captions in entry 255 stay white.
    if (FadeRuns(TickCount())) {
      for (int c = 0; c < kPictureColours; ++c) {
        const PaletteColour& colour = PicturePalette[c];
        const uint8_t red = FadeOutComponent(colour.red, TickCount());
        const uint8_t green = FadeOutComponent(colour.green, TickCount());
        const uint8_t blue = FadeOutComponent(colour.blue, TickCount());
        SetPaletteEntry(static_cast<uint8_t>(c), red, green, blue);
      }
      WaitRetrace();
      if (VolumeFades(TickCount()) && MusicOn) SetMusicVolume(FadeVolume(TickCount()));
    }
    PollEscape();
  } while (AbortFlag == 0 && TickCount() <= 26000);

  // Only the captions stay, for half a second.
  BlackPalette(254);
  SetTickCount(0);
  WaitWhileTickAtMost(500);
}

}  // namespace intro
