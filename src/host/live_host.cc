#include "host/live_host.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/library_noise.h"
#include "host/live_audio.h"
#include "host/live_input.h"
#include "host/live_video.h"
#include "host/session.h"
#include "host/terminal.h"
#include "host/wall_clock.h"
#include "machine/control.h"

namespace intro::host {
namespace {

SharpScaler::Mode ScalingMode(const std::string& name) {
  if (name == "nearest") return SharpScaler::Mode::kNearest;
  if (name == "bilinear") return SharpScaler::Mode::kBilinear;
  return SharpScaler::Mode::kSharp;
}

class LiveHost final : public machine::Host {
 public:
  explicit LiveHost(const Options& options)
      : video_(clock_, options.fullscreen, options.uncapped, ScalingMode(options.scaling)) {}

  bool live() const override { return true; }
  bool window_failed() const { return window_failed_; }
  // Ends the sound before the machine goes away.
  void StopAudio() { audio_.Stop(); }

  double WallMilliseconds() override { return clock_.Milliseconds(); }
  bool WallBefore(double ms) override { return clock_.Before(ms); }

  void ModeChanged(uint8_t mode) override {
    if (mode == 3) {
      video_.Close();
      return;
    }
    if (video_.is_open()) return;
    if (!video_.Open()) {
      window_failed_ = true;
      machine::HoldEscape();  // nothing to watch: the show ends through its Esc path
    }
    // The sound device opens with the show, after the question has been answered.
    if (!audio_started_) {
      audio_started_ = true;
      audio_.Start();
    }
  }

  void Present(const machine::Refresh& refresh) override {
    input_.Pump(video_);
    video_.Present(refresh);
  }

  void WaitForRetrace() override { video_.WaitForRetrace(); }

  int KeyboardAt(double) override { return input_.Scancode(); }

  void Idle() override {
    input_.Pump(video_);
    SDL_Delay(1);
  }

 private:
  WallClock clock_;
  LiveVideo video_;
  LiveAudio audio_;
  LiveInput input_;
  bool audio_started_ = false;
  bool window_failed_ = false;
};

}  // namespace

int RunLive(const Options& options) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SilenceLibraries();
  // Without a display SDL would fall back to drivers that show nothing; only a user
  // who asks for one of them by name gets it.
  const char* named = std::getenv("SDL_VIDEODRIVER");
  const bool driver_named = named != nullptr && *named != 0;
  ChooseWindowDrivers();
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    PrintLine(driver_named ? std::string("no display (") + SDL_GetError() +
                                 "); try --frames DIR to render to files"
                           : "no display to open a window on; try --frames DIR to render to files");
    return 1;
  }
  InstallSignalHandlers();
  int code = 0;
  {
    LiveHost host(options);
    TerminalConsole console(options.answer);
    {
      Session session(host, console, HostMachineConfig(70));
      code = session.Run();
      host.StopAudio();
      console.EndLine();
    }
    if (host.window_failed()) code = 1;
  }
  SDL_Quit();
  RestoreTerminal();
  if (PendingSignal() != 0) ExitBySignal(PendingSignal());
  return code;
}

}  // namespace intro::host
