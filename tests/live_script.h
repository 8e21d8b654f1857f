// Drives the live show in tests: key presses and a window close as SDL events, and a
// script that sees every presented refresh and every pass of the pause loop, on SDL's
// dummy video driver (or a window on an X display) and a chosen audio driver.
#ifndef INTRO_TESTS_LIVE_SCRIPT_H_
#define INTRO_TESTS_LIVE_SCRIPT_H_

#include <SDL.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host/fixed_console.h"
#include "host/live/live_host.h"
#include "host/session.h"
#include "host/virtual_host.h"

namespace intro::host {

// A key press; Esc stays down unless `tap`, so the show's keyboard polling sees it
// whatever comes between two polls.
inline void Press(SDL_Scancode code, bool tap = false) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.scancode = code;
  event.key.keysym.sym = SDL_GetKeyFromScancode(code);
  SDL_PushEvent(&event);
  if (code == SDL_SCANCODE_ESCAPE && !tap) return;
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  SDL_PushEvent(&event);
}

// The window's close button.
inline void Close() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
}

// Runs the live show and hands every presented refresh and every pass of the pause
// loop to the test's script; gives up (closing the window) after five minutes.
class Script : public LiveObserver {
 public:
  std::function<void(const machine::Refresh&)> presented;
  std::function<void()> holding;
  std::vector<std::string> titles;
  std::string display;  // the on-screen display's line, "" while hidden
  bool gave_up = false;

  // `x_display`: a real window on that X display (":N") instead of the dummy driver.
  int Run(LiveOptions options, const char* audio_driver = "dummy",
          const std::string& x_display = "") {
    const char* had = getenv("DISPLAY");
    const std::string was = had != nullptr ? had : "";
    if (!x_display.empty()) setenv("DISPLAY", x_display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", x_display.empty() ? "dummy" : "x11", 1);
    setenv("SDL_AUDIODRIVER", audio_driver, 1);
    start_ = std::chrono::steady_clock::now();
    const int code = RunLive(options, this);
    if (had != nullptr) {
      setenv("DISPLAY", was.c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    return code;
  }
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

  void Presented(const machine::Refresh& refresh) override {
    if (Watchdog()) return;
    if (presented) presented(refresh);
  }
  void Holding() override {
    if (Watchdog()) return;
    if (holding) holding();
  }
  void Titled(const std::string& title) override { titles.push_back(title); }
  void Displayed(const std::string& text) override { display = text; }

 private:
  bool Watchdog() {
    if (Seconds() < 300) return false;
    if (!gave_up) {
      gave_up = true;
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
    }
    return true;
  }
  std::chrono::steady_clock::time_point start_;
};

// A virtual run of the whole show with the music, into `sink`: what the live show is
// held to.
inline void RunVirtual(Sink& sink) {
  VirtualHost::Options options;
  options.sinks = {&sink};
  VirtualHost host(options);
  FixedConsole console('y');
  Session session(host, console, HostMachineConfig(70));
  session.Run();
}

}  // namespace intro::host

#endif  // INTRO_TESTS_LIVE_SCRIPT_H_
