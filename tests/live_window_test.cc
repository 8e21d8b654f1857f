// The live window on the window-surface path, read back under SDL's dummy video
// driver: the picture letterboxed 4:3, the bars painted black over whatever the
// surface held, and the whole window pushed after a resize or fullscreen; screenshot
// names that never repeat.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "host/live/display_overlay.h"
#include "host/live/live_video.h"
#include "host/live/screenshot_name.h"
#include "host/live/window_surface.h"
#include "host/sharp_scaler.h"

namespace {

using intro::host::SharpScaler;
using intro::host::SurfacePresenter;

// Colours are compared as 0xRRGGBB, the form Pixel returns, whatever the surface's own format. A
// DAC level of 63 has to come out as 255 for kRed to match.
constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kWhite = 0xFFFFFF;

// The picture's place as an SDL rectangle (empty when nothing fits).
SDL_Rect LetterboxRect(int width, int height) {
  const intro::host::Letterbox box = intro::host::LetterboxFor(width, height);
  // An empty box becomes all zeros, so the tests can compare it without caring where an empty box
  // is placed.
  if (box.empty()) return SDL_Rect{0, 0, 0, 0};
  return SDL_Rect{box.x, box.y, box.width, box.height};
}

// SDL_Rect is a plain C struct with no comparison of its own. Argument-dependent lookup from
// gtest's templates does not reach an operator in this unnamed namespace, so rectangles are
// checked with EXPECT_TRUE(a == b), not EXPECT_EQ.
bool operator==(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// The video subsystem is started once for the suite, while gtest builds a new fixture object for
// each test. Every test therefore gets a presenter with no earlier frame to compare against.
class SurfaceWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // SDL picks its video driver during initialisation, so the hint has to be set before
    // SDL_InitSubSystem.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

  void SetUp() override {
    // 960x720 is exactly 4:3, so the picture fills the window and there are no bars until a test
    // resizes it.
    window_ = SDL_CreateWindow("intro", 0, 0, 960, 720, SDL_WINDOW_RESIZABLE);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    // The palette is 256 colours of three bytes each, red first, so colour n starts at byte 3 * n.
    // Everything not set here stays black.
    dac_.assign(768, 0);
    dac_[3] = 63;  // colour 1: full red
  }
  // The surface from SDL_GetWindowSurface belongs to the window and goes with it, so no helper
  // frees it.
  void TearDown() override { SDL_DestroyWindow(window_); }

  // What a driver may hold in a fresh or resized surface: here, white.
  SDL_Surface* StaleSurface() {
    // A resize invalidates the earlier surface, and this call returns one of the new size. The
    // helpers therefore fetch the surface each time and never keep the pointer.
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    EXPECT_NE(surface, nullptr);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 255, 255, 255));
    return surface;
  }

  bool Present(int height) {
    // The frame is 320 bytes a row and filled with colour 1, so a correct picture is one flat red
    // and blending between rows cannot alter it.
    const std::vector<uint8_t> frame(320 * static_cast<size_t>(height), 1);
    return presenter_.Present(window_, frame.data(), height, dac_.data());
  }

  // The surface's pixels, row by row.
  std::vector<uint32_t> Snapshot() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < surface->h; ++y) {
      // Pixels are appended without padding, so row y starts at index y * w.
      // ChangedRowsArePushedAsBandsOfThePicture relies on this to compare single rows.
      for (int x = 0; x < surface->w; ++x) pixels.push_back(Pixel(x, y));
    }
    return pixels;
  }

  uint32_t Pixel(int x, int y) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    uint32_t raw = 0;
    // The pitch is in bytes and can be larger than the width times the pixel size, so rows are
    // stepped by pitch.
    const uint8_t* at = static_cast<const uint8_t*>(surface->pixels) + y * surface->pitch +
                        x * surface->format->BytesPerPixel;
    // Copying just BytesPerPixel bytes into a zeroed word keeps the read inside the last pixel and
    // free of alignment demands.
    std::memcpy(&raw, at, surface->format->BytesPerPixel);
    uint8_t r = 0, g = 0, b = 0;
    SDL_GetRGB(raw, surface->format, &r, &g, &b);
    return static_cast<uint32_t>(r) << 16 | g << 8 | b;
  }

  // Every pixel is the picture's red inside the letterbox and black outside it.
  void ExpectLetterboxed(const std::string& label) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    // The expected place is worked out from the surface's actual size. If nothing fits, the
    // rectangle is empty and every pixel has to be black.
    const SDL_Rect picture = LetterboxRect(surface->w, surface->h);
    int wrong = 0;
    for (int y = 0; y < surface->h; ++y) {
      for (int x = 0; x < surface->w; ++x) {
        const bool inside = x >= picture.x && x < picture.x + picture.w && y >= picture.y &&
                            y < picture.y + picture.h;
        // The && increments wrong only for a mismatch, so every bad pixel is counted but only the
        // first three are printed. A wholly wrong frame would otherwise flood the log.
        if (Pixel(x, y) != (inside ? kRed : 0u) && ++wrong <= 3) {
          ADD_FAILURE() << label << ": pixel " << x << "," << y << " is " << std::hex
                        << Pixel(x, y);
        }
      }
    }
    EXPECT_EQ(wrong, 0) << label;
  }

  SDL_Rect Whole() {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return SDL_Rect{0, 0, w, h};
  }

  SDL_Window* window_ = nullptr;
  SharpScaler scaler_;
  // The presenter is given the scaler's address, so scaler_ is declared first: it is built before
  // the presenter and destroyed after it.
  SurfacePresenter presenter_{&scaler_};
  std::vector<uint8_t> dac_;
};

TEST(Letterbox, LargestCentredFourByThree) {
  struct Case {
    int w, h;
    SDL_Rect rect;
  };
  // The tighter side decides. In 1000x360 the height does: 360 * 4 / 3 = 480 wide, leaving (1000 -
  // 480) / 2 = 260 at the left. In 420x700 the width does: 420 * 3 / 4 = 315 high, and the odd
  // remainder of 385 puts the top at 192. A 1x1 window has no room for a picture.
  for (const Case& c : {Case{960, 720, {0, 0, 960, 720}}, Case{1000, 360, {260, 0, 480, 360}},
                        Case{420, 700, {0, 192, 420, 315}}, Case{1920, 1080, {240, 0, 1440, 1080}},
                        Case{1, 1, {0, 0, 0, 0}}, Case{0, 0, {0, 0, 0, 0}}}) {
    const SDL_Rect r = LetterboxRect(c.w, c.h);
    EXPECT_TRUE(r == c.rect) << c.w << "x" << c.h << ": " << r.x << "," << r.y << " " << r.w << "x"
                             << r.h;
  }
}

TEST_F(SurfaceWindowTest, BarsArePaintedAndPushedAfterEveryResize) {
  // White is neither the picture's colour nor the bars', so any pixel the presenter fails to write
  // shows up in ExpectLetterboxed.
  StaleSurface();
  ASSERT_TRUE(Present(200));
  ExpectLetterboxed("first frame");
  ASSERT_EQ(presenter_.pushed().size(), 1u);
  EXPECT_TRUE(presenter_.pushed()[0] == Whole());

  // The same frame again changes nothing on the screen and pushes nothing.
  ASSERT_TRUE(Present(200));
  // pushed() describes the latest Present only: the rectangle from the first frame is gone, not
  // added to.
  EXPECT_TRUE(presenter_.pushed().empty());
  ExpectLetterboxed("same frame");

  // Wide, then tall, then the 400-line layout in a wide window: stale pixels in the
  // bars are painted over and the whole window goes to the screen.
  for (const auto& [w, h, lines] :
       {std::tuple{1000, 360, 200}, std::tuple{420, 700, 200}, std::tuple{1000, 360, 400}}) {
    // The resize has to come before StaleSurface, so that the white goes into the new surface. The
    // picture's place depends on the window alone, so 400 lines fill the same 480x360 area as 200
    // do.
    SDL_SetWindowSize(window_, w, h);
    const SDL_Surface* surface = StaleSurface();
    ASSERT_EQ(surface->w, w);
    ASSERT_EQ(surface->h, h);
    ASSERT_TRUE(Present(lines));
    const std::string label = std::to_string(w) + "x" + std::to_string(h);
    ExpectLetterboxed(label);
    ASSERT_EQ(presenter_.pushed().size(), 1u) << label;
    EXPECT_TRUE(presenter_.pushed()[0] == Whole()) << label;
  }
}

// A frame that changes some rows pushes bands of the picture that cover every changed
// row, and leaves the rest of the picture unpushed.
TEST_F(SurfaceWindowTest, ChangedRowsArePushedAsBandsOfThePicture) {
  dac_[6] = 63;  // colour 2: yellow
  dac_[7] = 63;
  struct Case {
    const char* label;
    std::vector<std::pair<int, int>> rows;  // source rows [first, last) painted colour 2
  };
  // The picture heights are 720, 360 and 525, so a source row covers 3.6, 1.8 or 2.625 output
  // rows. None is a whole number, so band edges have to be rounded outwards to cover every changed
  // row.
  for (const auto& [w, h] : {std::pair{960, 720}, std::pair{1000, 360}, std::pair{700, 700}}) {
    SDL_SetWindowSize(window_, w, h);
    // The cases touch the first row, the last row, two separate runs, and eleven runs, which is
    // more than the eight rectangles allowed below.
    for (const Case& c : {Case{"one row", {{0, 1}}}, Case{"two apart", {{10, 13}, {150, 151}}},
                          Case{"last rows", {{190, 200}}},
                          Case{"many short",
                               {{3, 4},
                                {20, 21},
                                {40, 41},
                                {60, 61},
                                {80, 81},
                                {100, 101},
                                {120, 121},
                                {140, 141},
                                {160, 161},
                                {180, 181},
                                {199, 200}}}}) {
      const std::string label = std::to_string(w) + "x" + std::to_string(h) + " " + c.label;
      // A plain frame first takes up the whole-window push after a resize and wipes the rows of
      // the previous case. What differs between the two snapshots is then due to this case alone.
      ASSERT_TRUE(Present(200));
      const std::vector<uint32_t> before = Snapshot();
      std::vector<uint8_t> frame(320 * 200, 1);
      int changed_source_rows = 0;
      for (const auto& [first, last] : c.rows) {
        std::fill(frame.begin() + first * 320, frame.begin() + last * 320, 2);
        changed_source_rows += last - first;
      }
      ASSERT_TRUE(presenter_.Present(window_, frame.data(), 200, dac_.data())) << label;
      const std::vector<uint32_t> after = Snapshot();
      const SDL_Rect picture = LetterboxRect(w, h);
      int pushed_rows = 0;
      for (const SDL_Rect& r : presenter_.pushed()) {
        // Each band must span the picture's full width and stay inside it, so the unchanged bars
        // are never pushed with it.
        EXPECT_TRUE(r.x == picture.x && r.w == picture.w && r.y >= picture.y && r.h > 0 &&
                    r.y + r.h <= picture.y + picture.h)
            << label << ": " << r.x << "," << r.y << " " << r.w << "x" << r.h;
        pushed_rows += r.h;
      }
      EXPECT_LE(presenter_.pushed().size(), 8u) << label;
      for (int y = 0; y < h; ++y) {
        // Whole window rows are compared, bars included. Only rows that differ need a band; a band
        // may also cover unchanged ones.
        if (std::equal(before.begin() + y * w, before.begin() + (y + 1) * w,
                       after.begin() + y * w)) {
          continue;
        }
        const bool covered =
            std::any_of(presenter_.pushed().begin(), presenter_.pushed().end(),
                        [&](const SDL_Rect& r) { return y >= r.y && y < r.y + r.h; });
        EXPECT_TRUE(covered) << label << ": row " << y << " changed and was not pushed";
      }
      // Each changed source row lands on a few output rows and their blended neighbours;
      // past eight runs some are pushed together with the rows between them.
      EXPECT_LT(pushed_rows, picture.h) << label;
      if (c.rows.size() <= 8) {
        const int runs = static_cast<int>(c.rows.size());
        // Each run is allowed one more source row on either side for blending, and eight output
        // rows for rounding. For "two apart" at 960x720 that is (4 + 2 * 2) * 720 / 200 + 8 * 2 =
        // 28 + 16 = 44 rows out of 720.
        EXPECT_LE(pushed_rows, (changed_source_rows + 2 * runs) * picture.h / 200 + 8 * runs)
            << label;
      }
    }
  }
}

TEST_F(SurfaceWindowTest, FullscreenAndBackShowThePictureOverTheWholeSurface) {
  ASSERT_TRUE(Present(200));
  // This fullscreen mode takes the desktop's size without changing the display mode, so the
  // surface is compared with the desktop mode below.
  ASSERT_EQ(SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP), 0) << SDL_GetError();
  SDL_DisplayMode desktop;
  ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
  const SDL_Surface* surface = StaleSurface();
  EXPECT_EQ(surface->w, desktop.w);
  EXPECT_EQ(surface->h, desktop.h);
  ASSERT_TRUE(Present(400));
  ExpectLetterboxed("fullscreen");
  EXPECT_TRUE(presenter_.pushed()[0] == Whole());
  EXPECT_NE(Pixel(desktop.w / 2, desktop.h / 2), kWhite);

  ASSERT_EQ(SDL_SetWindowFullscreen(window_, 0), 0);
  SDL_SetWindowSize(window_, 800, 500);
  StaleSurface();
  ASSERT_TRUE(Present(200));
  ExpectLetterboxed("back in a window");
  EXPECT_TRUE(presenter_.pushed()[0] == Whole());
}

TEST_F(SurfaceWindowTest, ExposedWindowIsPushedWhole) {
  ASSERT_TRUE(Present(200));
  // The repeated frame leaves nothing to push. Frame, palette and size stay the same in the third
  // call too, so the whole push there can come only from Repaint.
  ASSERT_TRUE(Present(200));
  presenter_.Repaint();
  StaleSurface();
  ASSERT_TRUE(Present(200));
  ExpectLetterboxed("exposed");
  EXPECT_TRUE(presenter_.pushed()[0] == Whole());
}

// The on-screen display over the picture on the surface: drawn inside its box only
// (light text on the picture darkened), pushed alone when only it changes, drawn
// again over rows the next frame changes beneath it, and gone without a trace.
TEST_F(SurfaceWindowTest, TheDisplayIsDrawnOverThePictureAndLeavesNoTrace) {
  intro::host::DisplayOverlay overlay;
  SurfacePresenter presenter(&scaler_, &overlay);
  dac_[6] = 40;  // colour 2: green
  std::vector<uint8_t> a(320 * 200, 1), b = a;
  std::fill(b.begin() + 320 * 150, b.end(), 2);                // the bottom rows, where the box is
  std::fill(b.begin() + 320 * 100, b.begin() + 320 * 110, 2);  // and rows above it
  auto present = [&](SurfacePresenter& p, const std::vector<uint8_t>& frame) {
    ASSERT_TRUE(p.Present(window_, frame.data(), 200, dac_.data()));
  };
  present(presenter, a);
  const std::vector<uint32_t> plain_a = Snapshot();
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  const SDL_Rect picture = LetterboxRect(surface->w, surface->h);
  overlay.SetText("paused  credits 5/7  1:21.8 / 2:46.4");
  const intro::host::DisplayOverlay::Box box = overlay.Place(picture.w, picture.h);
  ASSERT_FALSE(box.empty());
  const SDL_Rect on_screen{picture.x + box.x, picture.y + box.y, box.width, box.height};
  // Outside the box the picture; inside it text or the picture darkened.
  auto expect_display_over = [&](const std::vector<uint32_t>& plain, const std::string& label) {
    const std::vector<uint32_t> now = Snapshot();
    int text = 0, wrong = 0;
    for (int y = 0; y < surface->h; ++y) {
      for (int x = 0; x < surface->w; ++x) {
        const size_t i = static_cast<size_t>(y) * surface->w + x;
        const bool inside = x >= on_screen.x && x < on_screen.x + on_screen.w && y >= on_screen.y &&
                            y < on_screen.y + on_screen.h;
        if (inside && now[i] == 0xDDDDDD) {
          ++text;
        } else if (now[i] != (inside ? intro::host::BlendPixels(plain[i], 0, 154) : plain[i])) {
          ++wrong;
        }
      }
    }
    EXPECT_EQ(wrong, 0) << label;
    EXPECT_GT(text, 200) << label;
  };
  present(presenter, a);
  ASSERT_EQ(presenter.pushed().size(), 1u);
  EXPECT_TRUE(presenter.pushed()[0] == on_screen);
  expect_display_over(plain_a, "over the first frame");

  // The next frame as a presenter without a display draws it.
  SharpScaler plain_scaler;
  SurfacePresenter plain(&plain_scaler);
  present(plain, b);
  const std::vector<uint32_t> plain_b = Snapshot();
  presenter.Repaint();
  present(presenter, a);
  present(presenter, b);  // only the rows that changed are drawn again
  expect_display_over(plain_b, "over rows that changed beneath it");
  overlay.SetText("");
  present(presenter, b);
  ASSERT_EQ(presenter.pushed().size(), 1u);
  EXPECT_TRUE(presenter.pushed()[0] == on_screen);
  EXPECT_TRUE(Snapshot() == plain_b) << "the display left a trace";
}

// The live window itself on the dummy driver (its window-surface path).
class LiveVideoTest : public SurfaceWindowTest {
 protected:
  // The base SetUp is not called, because LiveVideo opens its own window. window_ stays null, and
  // TearDown is emptied to match. The suite-wide dummy driver setup is still inherited.
  void SetUp() override {
    dac_.assign(768, 0);
    dac_[3] = 63;
    frame_.assign(320 * 200, 1);
  }
  void TearDown() override {}

  void Show(intro::host::LiveVideo& video) {
    const intro::machine::Refresh refresh{
        intro::machine::Layout::kMode13h, 320, 200, frame_.data(), dac_.data(), 0, "", 0};
    video.Present(refresh);
  }
  // SDL_QUERY reads the cursor state without changing it.
  static bool PointerShown() { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

  // The screenshots `take` makes of a window showing the frame, in a folder of their
  // own: each file's path and bytes, and the terminal's lines.
  std::vector<std::pair<std::filesystem::path, std::string>> Screenshots(
      const std::function<void(intro::host::LiveVideo&)>& take, std::string* lines) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("intro-shots-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    intro::host::LiveVideo video(clock_, false, true, SharpScaler::Mode::kSharp);
    EXPECT_TRUE(video.Open());
    Show(video);
    ::testing::internal::CaptureStderr();
    take(video);
    *lines = ::testing::internal::GetCapturedStderr();
    video.Close();
    fs::current_path(before);
    std::vector<std::pair<fs::path, std::string>> shots;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      shots.emplace_back(entry.path(), std::string(std::istreambuf_iterator<char>(in),
                                                   std::istreambuf_iterator<char>()));
    }
    fs::remove_all(dir);
    std::sort(shots.begin(), shots.end());
    return shots;
  }

  intro::host::WallClock clock_;
  std::vector<uint8_t> frame_;
};

TEST_F(LiveVideoTest, PointerHidesInFullscreenAndWhenIdleInAWindow) {
  intro::host::LiveVideo video(clock_, true, true, SharpScaler::Mode::kSharp);
  ASSERT_TRUE(video.Open());
  Show(video);
  EXPECT_FALSE(PointerShown());
  // The video starts in fullscreen here, so the first toggle goes to a window and the second,
  // further down, goes back.
  video.ToggleFullscreen();
  EXPECT_TRUE(PointerShown());
  // Two idle seconds in a window.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  // The pointer is hidden by this call, not by time passing alone. The sleep runs 100 ms over the
  // two seconds so that the limit has surely been reached.
  video.UpdatePointer();
  EXPECT_FALSE(PointerShown());
  video.PointerMoved();
  video.UpdatePointer();
  EXPECT_TRUE(PointerShown());
  video.ToggleFullscreen();
  EXPECT_FALSE(PointerShown());
  video.Close();
  // Closing while still in fullscreen has to give the pointer back.
  EXPECT_TRUE(PointerShown());
}

TEST_F(LiveVideoTest, QuickScreenshotsEachGetAFileAndALine) {
  std::string lines;
  const auto shots = Screenshots(
      [](intro::host::LiveVideo& video) {
        for (int i = 0; i < 3; ++i) video.Screenshot();
      },
      &lines);
  for (const auto& [path, bytes] : shots) {
    EXPECT_NE(lines.find("intro: screenshot " + path.string() + "\n"), std::string::npos) << lines;
    EXPECT_GT(bytes.size(), 1000u);
  }
  EXPECT_EQ(shots.size(), 3u) << lines;
}

// A screenshot is the refresh alone: the same file with the display on the screen.
TEST_F(LiveVideoTest, ScreenshotsLeaveTheDisplayOut) {
  std::string lines;
  const auto shots = Screenshots(
      [](intro::host::LiveVideo& video) {
        video.Screenshot();
        video.SetDisplay("paused  credits 5/7  1:21.8 / 2:46.4");
        video.ShowDisplay();
        video.Screenshot();
      },
      &lines);
  ASSERT_EQ(shots.size(), 2u) << lines;
  EXPECT_GT(shots[0].second.size(), 1000u);
  EXPECT_TRUE(shots[0].second == shots[1].second);
}

TEST(DrawPath, SoftwareRasterisersAreRecognised) {
  for (const char* name :
       {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "Mesa X11 swrast"}) {
    EXPECT_TRUE(intro::host::IsSoftwareGl(name)) << name;
  }
  // "Mesa" occurs in both lists, so that word alone cannot decide; the renderer's own name has to.
  for (const char* name : {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
                           "NVIDIA GeForce GTX 1060/PCIe/SSE2", "AMD Radeon RX 580 (radeonsi)"}) {
    EXPECT_FALSE(intro::host::IsSoftwareGl(name)) << name;
  }
}

TEST(DrawPath, OpenGlIsAskedOnlyWhereItCanBeHardware) {
  struct Case {
    const char* driver;
    bool gpu_device;
    bool may;
  };
  // Both conditions are needed: a driver that can show hardware output, and a GPU device. "dummy"
  // and "offscreen" are refused even with a device.
  for (const Case& c :
       {Case{"x11", true, true}, Case{"wayland", true, true}, Case{"kmsdrm", true, true},
        Case{"x11", false, false}, Case{"wayland", false, false}, Case{"dummy", true, false},
        Case{"offscreen", true, false}, Case{"dummy", false, false}}) {
    EXPECT_EQ(intro::host::MayHaveHardwareGl(c.driver, c.gpu_device), c.may)
        << c.driver << (c.gpu_device ? " with" : " without") << " a device";
  }
}

TEST(DrawPath, WithoutOpenGlTheWindowSurfaceIsUsed) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  // This test has no fixture, so it starts and stops the video subsystem itself.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  EXPECT_EQ(intro::host::ChooseDrawPath(), intro::host::DrawPath::kWindowSurface);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(ScreenshotName, MillisecondsAndASuffixKeepNamesApart) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0, so month 11 prints as 12.
  local.tm_year = 2026 - 1900;
  local.tm_mon = 11;
  local.tm_mday = 22;
  local.tm_hour = 8;
  local.tm_min = 30;
  local.tm_sec = 5;
  std::set<std::string> taken;
  auto is_taken = [&](const std::string& name) { return taken.count(name) != 0; };
  using intro::host::ScreenshotName;
  // Nothing is taken yet, so there is no suffix, and 45 is padded to three digits. The name is not
  // inserted, so the loop below starts from an empty set.
  EXPECT_EQ(ScreenshotName(local, 45, is_taken), "intro-20261222-083005-045.png");
  // Three presses within one millisecond, and one in the next.
  for (int i = 0; i < 3; ++i) taken.insert(ScreenshotName(local, 45, is_taken));
  EXPECT_EQ(taken, (std::set<std::string>{"intro-20261222-083005-045.png",
                                          "intro-20261222-083005-045-2.png",
                                          "intro-20261222-083005-045-3.png"}));
  EXPECT_EQ(ScreenshotName(local, 46, is_taken), "intro-20261222-083005-046.png");
  EXPECT_EQ(ScreenshotName(local, 999, is_taken), "intro-20261222-083005-999.png");
}

}  // namespace
