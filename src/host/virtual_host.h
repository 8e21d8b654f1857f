// Virtual time: machine time moves refresh by refresh as fast as the show runs, the
// keyboard follows a script, and every refresh and the card's sound fan out to a list
// of sinks (the frames folder, the WAV file, a recording's passes, tests).
#ifndef INTRO_HOST_VIRTUAL_HOST_H_
#define INTRO_HOST_VIRTUAL_HOST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "host/progress.h"
#include "machine/host_interface.h"

namespace intro::host {

struct ScancodeEvent {
  double ms;
  uint8_t code;
};

// Parses "MS:HEX[,MS:HEX...]"; false on malformed text.
bool ParseScancodes(const std::string& text, std::vector<ScancodeEvent>* out);

// A consumer of a virtual run's refreshes and sound. An output file is one: opened
// before the run, fed while it goes, completed and given its name after it, or dropped.
// Every step does nothing unless the sink says otherwise.
class Sink {
 public:
  virtual ~Sink() = default;

  // Before the run: "" or why the output cannot be made (one line).
  virtual std::string Open() { return ""; }
  // Output begins at machine time `ms`: at once for a run from the start (held null),
  // else at the start scene's start, `held` being the refresh on the screen then (null
  // when nothing has been shown yet).
  virtual void Begin(double /*ms*/, const machine::Refresh* /*held*/) {}
  // Whether Begin looks at `held` (before the start every refresh is kept for it).
  virtual bool wants_held() const { return false; }
  // Whether Frame looks at the pixels (the machine builds them only if some sink does).
  virtual bool wants_pixels() const { return true; }
  // Each refresh from the beginning on.
  virtual void Frame(const machine::Refresh& /*refresh*/) {}
  // The card's output for each interval machine time moves, from the run's start on
  // (also before Begin: a converter runs from the start).
  virtual void Sound(const int16_t* /*frames*/, int /*count*/, machine::SampleRate /*rate*/) {}
  // Each scene's start from the beginning on.
  virtual void Scene(const char* /*name*/, double /*ms*/) {}
  // The first failure while writing ("cannot write PATH: REASON"), "" while all is well.
  // The run then ends through the show's Esc path and the sinks get nothing more.
  virtual std::string problem() const { return ""; }

  // Whether the output is the music (a run with one plays it unless told no).
  virtual bool carries_sound() const { return false; }
  // The first refresh the output takes (0: all): a show that ends before it gives it
  // nothing, which the run says before it starts.
  virtual uint64_t first_refresh() const { return 0; }

  // After the run: completes the output, still without its name; false with problem().
  virtual bool Finish() { return true; }
  // Gives the completed output its name; false with problem().
  virtual bool Commit() { return true; }
  // Drops the output (a run cut short, or another output failed).
  virtual void Discard() {}
  // The run's last word on it: "wrote PATH (SIZE)", or "" for none.
  virtual std::string Written() const { return ""; }
};

class VirtualHost final : public machine::Host {
 public:
  struct Options {
    std::vector<Sink*> sinks;  // not owned, opened already
    std::vector<ScancodeEvent> scancodes;
    // Non-empty: the sinks begin at this scene's start.
    std::string start_scene;
    // Draws the progress line (not owned; may be null).
    ProgressLine* progress = nullptr;
    bool paced = false;  // the progress line shows the pace (the encoder's)
  };
  explicit VirtualHost(Options options);

  // The first sink's problem, which asked the show to end; "" while all is well.
  const std::string& error() const { return error_; }
  // The last refresh index the show presented (-1: none).
  int64_t last_index() const { return last_index_; }

  bool live() const override { return false; }
  bool wants_pixels() const override { return started_ ? frames_want_pixels_ : begin_wants_held_; }
  void Present(const machine::Refresh& refresh) override;
  void CardAudio(const int16_t* frames, int count, machine::SampleRate rate) override;
  int NextScancode(double ms) override;
  void SceneStarted(const char* name, double ms) override;

  // Whether output has begun (the start scene was reached) and where.
  bool started() const { return started_; }
  double start_ms() const { return start_ms_; }
  double last_ms() const { return last_ms_; }

 private:
  // Checks the sinks after they were fed: the first problem ends the run.
  void CheckSinks();

  Options options_;
  std::string error_;
  int64_t last_index_ = -1;
  size_t next_scancode_ = 0;
  bool started_ = true;
  bool frames_want_pixels_ = false;  // some sink's Frame looks at the pixels
  bool begin_wants_held_ = false;    // some sink's Begin looks at the refresh held
  double start_ms_ = 0;
  double last_ms_ = 0;
  std::string scene_;
  // The last refresh before the start scene, for sinks that begin with it.
  bool have_held_ = false;
  machine::Refresh held_{};
  std::vector<uint8_t> held_pixels_, held_dac_;
};

}  // namespace intro::host

#endif  // INTRO_HOST_VIRTUAL_HOST_H_
