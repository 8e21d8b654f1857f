#include "host/live/live_host.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "host/live/library_noise.h"
#include "host/live/live_audio.h"
#include "host/live/live_input.h"
#include "host/live/live_video.h"
#include "host/live/wall_clock.h"
#include "host/session.h"
#include "host/terminal.h"
#include "host/watch.h"
#include "host/watch_keys.h"
#include "machine/control.h"
#include "show/driver.h"

namespace intro::host {
namespace {

// A time target whose first refresh is the show's last.
constexpr double kLastRefreshTarget = kShowMilliseconds - kRefreshMs / 2;

// Thrown by the host to abandon the running pass of the show, as a reset of the PC
// would: the session then runs a fresh machine to the new target.
struct RestartRun {
  RunTarget target;
};
// Thrown to abandon the running pass for good: the loop was ended.
struct EndLoop {};

// The live show and the watching keys. Machine time follows a clock that stands still
// while paused; a seek abandons the pass, and the next one runs a fresh machine in
// virtual time to the target, where this host goes live with the machine's state as
// it stands (the card's included).
class LiveHost final : public machine::Host, public InputListener {
 public:
  LiveHost(const LiveOptions& options, LiveObserver* observer)
      : observer_(observer),
        loop_(options.loop),
        video_(wall_, options.fullscreen, options.uncapped, options.scaling),
        audio_(wall_),
        input_(this) {}

  // Live while machine time follows the clock; virtual while a pass runs to its target.
  bool live() const override { return live_; }
  bool wants_pixels() const override { return live_; }
  bool window_failed() const { return window_failed_; }
  // Whether another pass follows when this one ends.
  bool loops() const { return loop_ && !quit_ && PendingSignal() == 0 && !window_failed_; }
  // Ends the sound before the machine goes away.
  void StopAudio() { audio_.Stop(); }
  // The question's answer: whether the music was asked for.
  void Answered(uint8_t key) { music_ = key == 'y'; }

  // Machine time while live: the wall clock from where the pass went live, standing
  // still while paused or while the question waits for its key.
  double WallMilliseconds() override {
    return clock_running_ ? clock_ms_ + wall_.Milliseconds() - clock_origin_ms_ : clock_ms_;
  }
  bool WallBefore(double ms) override {
    return clock_running_ ? wall_.Before(ms - clock_ms_ + clock_origin_ms_) : clock_ms_ < ms;
  }
  void HoldClock() {
    clock_ms_ = WallMilliseconds();
    clock_running_ = false;
  }
  void RunClock() {
    if (clock_running_) return;
    clock_origin_ms_ = wall_.Milliseconds();
    clock_running_ = true;
  }

  // A pass of the show on a fresh machine: live from its start, or in virtual time up
  // to `target` and live from there.
  void BeginRun(const RunTarget& target, bool live) {
    target_ = target;
    live_ = live;
    reached_ = live;
    last_seen_ms_ = 0;
    scene_reached_ = false;
    scene_.clear();
    input_.Reset();
    clock_ms_ = 0;
    clock_running_ = false;
    if (live_ && !paused_) RunClock();
  }
  // Ends the pass: the audio thread lets go of the card before the machine goes.
  void EndRun() {
    audio_.Release();
    live_ = false;
  }
  // A pass that ended before its target (a time past the show's end): the target the
  // next pass takes instead, the last refresh this one had, held there paused.
  std::optional<RunTarget> Missed() {
    if (reached_ || quit_ || PendingSignal() != 0 || target_.kind != RunTarget::kTime) {
      return std::nullopt;
    }
    Pause();
    return RunTarget::Time(last_seen_ms_);
  }

  void SceneStarted(const char* name, double) override {
    scene_ = name;
    if (!live_ && target_.kind == RunTarget::kScene && SceneIndex(name) == target_.scene) {
      scene_reached_ = true;
    }
  }

  void ModeChanged(uint8_t mode) override {
    if (mode == 3) {
      // The next pass shows in the same window: another loop, or a pass that ran out
      // before its target.
      if (loops() || !live_) return;
      video_.Close();
      return;
    }
    if (video_.is_open()) return;
    if (!video_.Open()) {
      window_failed_ = true;
      machine::HoldEscape();  // nothing to watch: the show ends through its Esc path
    }
    // The sound device opens with the show, after the question has been answered;
    // a missing one is news only to whoever asked for the music.
    if (!audio_started_) {
      audio_started_ = true;
      audio_.Start(!music_);
      if (live_) {
        machine::SetCardLive(true);
        audio_.Attach(machine::MachineMilliseconds());
        if (!paused_) audio_.Play(WallMilliseconds());
      }
    }
  }

  void Present(const machine::Refresh& refresh) override {
    if (!live_) {
      // Running to the target in virtual time: nothing is shown until it is reached.
      last_seen_ms_ = refresh.ms;
      if (machine::InterruptsDisabledHere() || !TargetReached(refresh)) return;
      GoLive(refresh.ms);
      Show(machine::CurrentRefresh());  // the pixels, now that the host wants them
    } else {
      input_.Pump(video_);
      RestartIfAsked();
      Show(refresh);
    }
    HoldWhilePaused();
    RestartIfAsked();
  }

  void WaitForRetrace() override { video_.WaitForRetrace(); }

  // Running to a target, the show sees no key (a signal still ends it).
  int NextScancode(double) override {
    return live_ || PendingSignal() != 0 ? input_.Scancode() : -1;
  }

  void Idle() override {
    input_.Pump(video_);
    SDL_Delay(1);
  }

  // InputListener: the watching keys this window carries out (live_keys.h).
  void WatchKeyPressed(WatchAction action) override {
    display_.KeyPressed(action, wall_.Milliseconds());
    switch (action) {
      case WatchAction::kPause:
        paused_ ? Resume() : Pause();
        break;
      case WatchAction::kStep:
        Pause();
        ++steps_;
        break;
      case WatchAction::kVolumeUp:
      case WatchAction::kVolumeDown:
      case WatchAction::kMute:
        volume_.Apply(action);
        audio_.SetGain(volume_.gain());
        break;
      case WatchAction::kDisplay:
        break;
      default: {
        if (action == WatchAction::kStepBack) Pause();
        // Keys in a row add up: from the seek asked for and not begun yet.
        const std::optional<RunTarget> pending =
            seek_pending_ ? std::optional(seek_target_) : std::nullopt;
        std::optional<RunTarget> target =
            SeekFor(action, position_ms_, SceneIndex(scene_), pending);
        if (target && action == WatchAction::kForward && target->ms > kLastRefreshTarget) {
          // Past the end the run to the target would end the show: it stops at the last
          // refresh instead, paused there (and stays when it is there already).
          Pause();
          target = RunTarget::Time(kLastRefreshTarget);
          if (!seek_pending_ && position_ms_ >= kLastRefreshTarget) target.reset();
        }
        if (target) Seek(*target);
        break;
      }
    }
    UpdateDisplay(true);
  }
  // Esc twice within a second ends the loop and the show (a loop at once, wherever its
  // pass is, even in the black lead-in that ignores Esc). A paused show resumes into its
  // Esc path.
  void EscapePressed() override {
    const double now = wall_.Milliseconds();
    if (now - last_escape_ms_ < 1000) Quit();
    last_escape_ms_ = now;
    Resume();
  }
  void Closed() override { Quit(); }

 private:
  void Show(const machine::Refresh& refresh) {
    position_ms_ = refresh.ms;
    UpdateDisplay(false);
    video_.Present(refresh);
    if (observer_ != nullptr) observer_->Presented(refresh);
    UpdateTitle(false);
  }

  bool TargetReached(const machine::Refresh& refresh) const {
    switch (target_.kind) {
      case RunTarget::kStart:
        return true;
      case RunTarget::kTime:
        return refresh.ms >= target_.ms;
      case RunTarget::kScene:
        return scene_reached_;
    }
    return true;
  }

  // From virtual to live time at machine time `ms`: the clock starts there (held if
  // paused), the interrupt lock guards the card again and the audio thread takes over
  // the card's pacing with all of its state.
  void GoLive(double ms) {
    live_ = true;
    reached_ = true;
    if (seeking_) display_.Show(wall_.Milliseconds());  // where the seek landed
    seeking_ = false;
    clock_ms_ = ms;
    clock_running_ = false;
    if (!paused_) RunClock();
    machine::SetHost(this);
    machine::SetCardLive(true);
    audio_.Attach(ms);
    if (!paused_) audio_.Play(ms);
  }

  // A quit (the window closed, Esc twice, a signal) wins over a seek asked for with it:
  // the show is already on its Esc path, which a fresh pass would lose.
  void RestartIfAsked() {
    if (quit_ || PendingSignal() != 0) seek_pending_ = false;
    if ((!seek_pending_ && !end_loop_) || machine::InterruptsDisabledHere()) return;
    if (end_loop_) throw EndLoop{};
    seek_pending_ = false;
    throw RestartRun{seek_target_};
  }

  void HoldWhilePaused() {
    if (!paused_) return;
    while (paused_ && steps_ == 0 && !seek_pending_ && PendingSignal() == 0) {
      input_.Pump(video_);
      if (observer_ != nullptr) observer_->Holding();
      UpdateTitle(false);
      UpdateDisplay(false);
      video_.ShowDisplay();
      SDL_Delay(10);
    }
    if (PendingSignal() != 0) Resume();  // the show's Esc path needs its clock
    if (paused_ && steps_ > 0 && !seek_pending_) {
      --steps_;
      clock_ms_ += kRefreshMs;
      audio_.Follow(clock_ms_);  // silently: a step plays nothing
    }
  }

  void Pause() {
    if (paused_) return;
    paused_ = true;
    HoldClock();
    // Held at the machine's own time, so a step lands one refresh after it.
    if (live_) clock_ms_ = machine::MachineMilliseconds();
    audio_.Hold();
    UpdateTitle(true);
  }

  void Resume() {
    if (!paused_) return;
    paused_ = false;
    steps_ = 0;
    if (live_) {
      RunClock();
      audio_.Play(clock_ms_);  // lined up again with the picture, as after a seek
    }
    UpdateTitle(true);
  }

  void Quit() {
    quit_ = true;
    end_loop_ = loop_;
    Resume();
    machine::HoldEscape();
  }

  void Seek(const RunTarget& target) {
    if (!live_ || quit_) return;
    seek_target_ = target;
    seek_pending_ = true;
    seeking_ = true;
  }

  // The on-screen display while its rules say so: at once, or at most every tenth of
  // a second (its clock shows tenths).
  void UpdateDisplay(bool now) {
    if (!video_.is_open()) return;
    const double wall = wall_.Milliseconds();
    if (!now && wall - last_display_ms_ < 100) return;
    last_display_ms_ = wall;
    std::string text;
    if (display_.Visible(wall, paused_)) {
      DisplayFigures figures;
      figures.paused = paused_;
      figures.scene = SceneIndex(scene_);
      figures.ms = position_ms_;
      figures.volume = volume_;
      text = DisplayText(figures);
    }
    if (text == display_text_) return;
    display_text_ = std::move(text);
    video_.SetDisplay(display_text_);
    if (observer_ != nullptr) observer_->Displayed(display_text_);
  }

  // The title names the scene and the machine time of the refresh on the screen.
  void UpdateTitle(bool now) {
    if (!video_.is_open()) return;
    const double wall = wall_.Milliseconds();
    if (!now && wall - last_title_ms_ < 250) return;
    last_title_ms_ = wall;
    std::string title = WindowTitle(scene_, position_ms_, paused_);
    if (title == title_) return;
    title_ = std::move(title);
    video_.SetTitle(title_.c_str());
    if (observer_ != nullptr) observer_->Titled(title_);
  }

  LiveObserver* observer_;
  bool loop_;
  WallClock wall_;
  LiveVideo video_;
  LiveAudio audio_;
  LiveInput input_;
  bool audio_started_ = false;
  bool music_ = true;
  bool window_failed_ = false;

  bool live_ = true;
  bool reached_ = true;      // this pass went live (its target reached)
  double last_seen_ms_ = 0;  // the last refresh of a pass running to its target
  RunTarget target_;
  bool scene_reached_ = false;
  std::string scene_;
  double position_ms_ = 0;
  double clock_ms_ = 0, clock_origin_ms_ = 0;
  bool clock_running_ = true;
  bool paused_ = false;
  int steps_ = 0;
  bool seek_pending_ = false;
  bool seeking_ = false;  // a seek asked for and not landed yet
  RunTarget seek_target_;
  Volume volume_;
  OnScreenDisplay display_;
  std::string display_text_;
  double last_display_ms_ = -1e9;
  bool quit_ = false;
  bool end_loop_ = false;  // the loop was ended: the running pass is abandoned
  double last_escape_ms_ = -1e9;
  double last_title_ms_ = -1e9;
  std::string title_;
};

// The terminal for the first pass; later passes answer the question as it was answered
// and print nothing again. While the question waits, machine time stands still, so
// the live show keeps the time axis of the virtual runs.
class SessionConsole final : public machine::Console {
 public:
  SessionConsole(char answer, LiveHost* host) : terminal_(answer), host_(host) {}
  void WriteByte(uint8_t c) override {
    if (!replay_) terminal_.WriteByte(c);
  }
  uint8_t ReadKey() override {
    if (key_ < 0) {
      host_->HoldClock();
      key_ = terminal_.ReadKey();
      host_->Answered(static_cast<uint8_t>(key_));
      host_->RunClock();
    }
    return static_cast<uint8_t>(key_);
  }
  void Problem(const std::string& line) override {
    if (!replay_) terminal_.Problem(line);
  }
  void Replay() { replay_ = true; }
  void EndLine() { terminal_.EndLine(); }

 private:
  TerminalConsole terminal_;
  LiveHost* host_;
  bool replay_ = false;
  int key_ = -1;
};

}  // namespace

int RunLive(const LiveOptions& options, LiveObserver* observer) {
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
    LiveHost host(options, observer);
    SessionConsole console(options.answer, &host);
    // The first pass is live from the start unless it starts at a scene; every later
    // one (a seek, the next loop) runs a fresh machine in virtual time to its target. A
    // loop starts again where the first pass started.
    RunTarget first;
    if (!options.scene.empty()) first = RunTarget::Scene(SceneIndex(options.scene));
    RunTarget target = first;
    bool live = options.scene.empty();
    while (true) {
      host.BeginRun(target, live);
      bool restarted = false, ended = false;
      {
        Session session(host, console, HostMachineConfig(kRetraceHz));
        try {
          code = session.Run();
        } catch (const RestartRun& restart) {
          target = restart.target;
          restarted = true;
        } catch (const EndLoop&) {
          ended = true;
        }
        host.EndRun();  // before the session takes the machine away
      }
      console.EndLine();
      console.Replay();
      live = false;
      if (ended) break;
      if (restarted) continue;
      if (const auto instead = host.Missed()) {
        target = *instead;
        continue;
      }
      if (!host.loops()) break;
      target = first;
    }
    host.StopAudio();
    if (host.window_failed()) code = 1;
  }
  SDL_Quit();
  RestoreTerminal();
  if (PendingSignal() != 0) ExitBySignal(PendingSignal());
  return code;
}

}  // namespace intro::host
