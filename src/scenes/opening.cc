// The opening scene: the title, doubled in height, zooms, turns and fades in and out.
#include <cstdint>
#include <cstring>

#include "core/clock.h"
#include "core/extended.h"
#include "core/pages.h"
#include "effects/pictures.h"
#include "effects/rotozoom.h"
#include "scenes/opening_internal.h"
#include "scenes/scenes.h"

namespace intro {
namespace opening {

uint8_t FadeTarget[kTitleColours + 1][3];
Extended FadeRate[kTitleColours + 1][3];

namespace {

constexpr uint16_t kSceneEnd = 11100;
constexpr uint16_t kTurnStart = 2500;
// Texel (82.30, 91.02) in 8.8: near the middle of the doubled title.
constexpr uint16_t kCentreU = 21068;
constexpr uint16_t kCentreV = 23300;

int16_t angle;
uint16_t zoom;

uint8_t RoundComponent(Extended value) { return static_cast<uint8_t>(value.RoundToInteger()); }

}  // namespace

void BuildTitleTexture() {
  ShowPicture(Picture149x21);
  uint8_t* video = PageBytes(VideoMemory);
  // Every source row lands on two rows from row 72 on. Columns shift right by 10;
  // each column's second write is overwritten by the next column's first.
  for (int x = 1; x <= 160; ++x) {
    for (int y = 1; y <= 30; ++y) {
      for (int dx = 0; dx <= 1; ++dx) {
        for (int dy = 0; dy <= 1; ++dy) {
          video[(2 * y + dy + 70) * 320 + 10 + x + dx] = video[y * 320 + x];
        }
      }
    }
  }
  uint8_t* texture = PageBytes(PageA);
  std::memset(texture, 0, 65536);
  // Rows 70..130 into 256-wide texture rows; the 64 bytes past column 255 run into
  // the next texture row and are overwritten by its copy.
  for (int y = 70; y <= 130; ++y) {
    for (int x = 0; x < 320; ++x) texture[256 * y + x] = video[320 * y + x];
  }
}

void SetFadeTargets() {
  // Near white at entry 1, darkening toward a dim blue at 48.
  constexpr Extended kRedGreenSlope = Extended::Decimal("1.3");
  constexpr Extended kBlueSlope = Extended::Decimal("0.916");
  constexpr Extended kFadeLength = Extended::FromFloat(5500.0f);
  for (int i = 1; i <= kTitleColours; ++i) {
    const uint8_t red_green = static_cast<uint8_t>(63 - (kRedGreenSlope * i).RoundToInteger());
    const uint8_t blue = static_cast<uint8_t>(63 - (kBlueSlope * i).RoundToInteger());
    SetPaletteEntry(static_cast<uint8_t>(i), red_green, red_green, blue);
    FadeTarget[i][0] = red_green;
    FadeTarget[i][1] = red_green;
    FadeTarget[i][2] = blue;
    for (int k = 0; k < 3; ++k) {
      FadeRate[i][k] = Extended(FadeTarget[i][k]) / kFadeLength;
    }
  }
}

void FadeIn(uint16_t t) {
  if (t >= kFadeTime) return;
  for (int i = 1; i <= kTitleColours; ++i) {
    SetPaletteEntry(static_cast<uint8_t>(i), RoundComponent(FadeRate[i][0] * t),
                    RoundComponent(FadeRate[i][1] * t), RoundComponent(FadeRate[i][2] * t));
  }
}

void FadeOut(uint16_t t) {
  if (t <= kFadeTime) return;
  const uint16_t d = static_cast<uint16_t>(t - kFadeTime);
  for (int i = 1; i <= kTitleColours; ++i) {
    uint8_t colour[3];
    for (int k = 0; k < 3; ++k) {
      const int left = FadeTarget[i][k] - static_cast<int>((FadeRate[i][k] * d).RoundToInteger());
      colour[k] = left >= 1 ? static_cast<uint8_t>(left) : 0;
    }
    SetPaletteEntry(static_cast<uint8_t>(i), colour[0], colour[1], colour[2]);
  }
}

}  // namespace opening

void OpeningScene() {
  for (int i = 0; i < 256; ++i) SetPaletteEntry(static_cast<uint8_t>(i), 0, 0, 0);
  opening::BuildTitleTexture();
  ClearPage(VideoMemory);
  opening::SetFadeTargets();
  opening::angle = 0;
  SetTickCount(0);
  // Each step reads the clock afresh, once: the frame takes time.
  do {
    opening::FadeIn(TickCount());
    const uint16_t steps = TickCount() / 30;
    // From 10,800 ms on the zoom keeps the last value set.
    if (steps < 360) opening::zoom = static_cast<uint16_t>(360 - steps);
    RotozoomScreenA(opening::kCentreU, opening::kCentreV, opening::zoom,
                    static_cast<uint16_t>(opening::angle));
    opening::FadeOut(TickCount());
    CopyPage(PageD, VideoMemory);
    const uint16_t t = TickCount();
    // One angle step every 30 ms: a full turn in 7,680 ms.
    if (t > opening::kTurnStart) {
      opening::angle = static_cast<int16_t>(-((t - opening::kTurnStart) / 30));
    }
    PollEscape();
  } while (AbortFlag == 0 && TickCount() <= opening::kSceneEnd);
}

}  // namespace intro
