/*
 * Turns the command line into an Options record, checks it, and picks the one kind of run it asks
 * for. Parsing goes over argv twice, first storing values and then rejecting combinations, so the
 * order of options on the line does not matter. The chosen run's return value becomes the exit
 * status, with 2 kept for a bad command line. A run to files is carried out here: a virtual host
 * and a console are installed globally, the show runs, and both are uninstalled before they go out
 * of scope. Song export only writes out built-in bytes, while recording and the live window are
 * handed on.
 */
#include "platform/frontend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "assets_data.h"
#include "core/driver.h"
#include "platform/record_format.h"
#include "platform/terminal.h"
#include "platform/testing.h"
#include "platform/watch.h"

namespace intro::platform {

const char kUsage[] =
    "usage: intro [--answer y|n] [--fullscreen] [--uncapped] [--scaling sharp|nearest|bilinear]\n"
    "             [--scene NAME] [--loop]\n"
    "       intro --frames DIR [--range FROM:TO] | --record FILE.mp4|.mkv|.webm [--size WxH]\n"
    "             [--quality high|medium|small] | --wav FILE.wav\n"
    "             [--fps N] [--rate N] [--answer y|n] [--scancodes MS:HEX,...] [--scene NAME]\n"
    "       intro --export-song FILE.s3m\n"
    "       intro --help | --version\n";

namespace {

// Accepts a decimal number only when the whole text is used and lies in [low, high]; *out is
// untouched on failure. "70x" fails because the scan stops at the x, and empty text fails because
// nothing was consumed. A number too big for long is clamped by strtol to its limit, which the
// callers' much smaller bounds then reject.
bool ParseInt(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < low || v > high) return false;
  *out = v;
  return true;
}

// Runs the show once into frame files, a WAV file or both, and returns the exit status. A problem
// at any stage gives 1, and the closing report appears only when the status is still 0.
int RunVirtual(const Options& options) {
  VirtualHost::Options host_options;
  host_options.frames_dir = options.frames_dir;
  host_options.wav_path = options.wav_path;
  host_options.wav_rate = options.rate;
  host_options.range_from = options.range_from;
  host_options.range_to = options.range_to;
  host_options.scancodes = options.scancodes;
  host_options.start_scene = options.scene;
  ProgressLine progress(stderr, 0, kShowMilliseconds);
  host_options.progress = &progress;
  VirtualHost host(host_options);
  // Must come before the global console and host are set: returning here then leaves no pointer to
  // these locals behind.
  if (const std::string problem = host.Open(); !problem.empty()) {
    std::fprintf(stderr, "intro: %s\n", problem.c_str());
    return 1;
  }
  // Sound output implies the music unless the question is answered no.
  const char answer = options.answer != 0 ? options.answer : (options.wav_path.empty() ? 0 : 'y');
  TerminalConsole console(answer);
  SetConsole(&console);
  SetHost(&host);
  // An fps of 0 means the option was not given, and the machine then runs at 70.
  ResetMachine(HostMachineConfig(options.fps > 0 ? options.fps : 70));
  InstallSignalHandlers();
  // The lambda captures nothing and gets the console as a void pointer. Ending the console's line
  // first keeps the progress text from landing on a line the show has left open.
  progress.set_before_first([](void* c) { static_cast<TerminalConsole*>(c)->EndLine(); }, &console);
  int code = RunShow();
  progress.Clear();
  console.EndLine();
  SetHost(nullptr);
  SetConsole(nullptr);
  // A failed close overrides a successful show, so the success report below is skipped.
  if (!host.Close()) {
    std::fprintf(stderr, "intro: could not write all of the output\n");
    code = 1;
  }
  // Acted on only after the host is closed, so an interrupted run still goes through the closing
  // of its output.
  if (PendingSignal() != 0) ExitBySignal(PendingSignal());
  if (code == 0 && !host.started()) {
    std::fprintf(stderr, "intro: the show ended before the scene %s\n", options.scene.c_str());
    return 1;
  }
  if (code == 0) {
    if (!options.frames_dir.empty()) {
      std::fprintf(stderr, "intro: wrote %llu refresh%s to %s (%s)\n",
                   static_cast<unsigned long long>(host.refreshes_written()),
                   host.refreshes_written() == 1 ? "" : "es", options.frames_dir.c_str(),
                   FormatSize(static_cast<double>(host.frame_bytes())).c_str());
    }
    // The error_code overload does not throw; if the size cannot be read, the report shows a size
    // of zero.
    if (!options.wav_path.empty()) {
      std::error_code error;
      const auto bytes = std::filesystem::file_size(options.wav_path, error);
      std::fprintf(stderr, "intro: wrote %s (%s, %s)\n", options.wav_path.c_str(),
                   FormatClock(host.wav_seconds()).c_str(),
                   FormatSize(error ? 0.0 : static_cast<double>(bytes)).c_str());
    }
  }
  return code;
}

int ExportSong(const std::string& path) {
#ifdef INTRO_HAS_kAssetSongS3m
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(kAssetSongS3m), kAssetSongS3mSize);
  // Closing flushes the buffered bytes, so the stream is tested only afterwards. That one test
  // also covers a failed open or write, as the stream keeps its error state.
  out.close();
  if (!out) {
    std::fprintf(stderr, "intro: cannot write %s\n", path.c_str());
    return 1;
  }
  return 0;
#else
  (void)path;
  std::fprintf(stderr, "intro: no song is built in\n");
  return 1;
#endif
}

}  // namespace

// A variable that is set but empty still marks ultrasnd_set, which keeps it distinct from one that
// is absent.
MachineConfig HostMachineConfig(double fps) {
  MachineConfig config;
  if (const char* value = std::getenv("ULTRASND"); value != nullptr) {
    config.ultrasnd = value;
    config.ultrasnd_set = true;
  }
  config.fps = fps;
  return config;
}

// On failure *error holds the message, but *o may already hold the options read so far, so callers
// should drop it. Help and version do not stop the parse: a bad option elsewhere on the line still
// fails.
bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Fetches the option's argument and moves i past it, so the loop does not read it as an
    // option. A missing or empty argument is an error.
    auto value = [&](const char** out) {
      if (i + 1 >= argc || argv[i + 1][0] == 0) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (arg == "--help" || arg == "-h") {
      o->help = true;
    } else if (arg == "--version") {
      o->version = true;
    } else if (arg == "--fullscreen") {
      o->fullscreen = true;
    } else if (arg == "--scaling") {
      if (!value(&v)) return false;
      o->scaling = v;
      if (o->scaling != "sharp" && o->scaling != "nearest" && o->scaling != "bilinear") {
        *error = "--scaling takes sharp, nearest or bilinear";
        return false;
      }
    } else if (arg == "--scene") {
      if (!value(&v)) return false;
      o->scene = v;
      if (SceneIndex(o->scene) < 0) {
        *error = "--scene takes one of " + SceneList();
        return false;
      }
    } else if (arg == "--loop") {
      o->loop = true;
    } else if (arg == "--quality") {
      if (!value(&v)) return false;
      o->quality = v;
      if (o->quality != "high" && o->quality != "medium" && o->quality != "small") {
        *error = "--quality takes high, medium or small";
        return false;
      }
    } else if (arg == "--uncapped") {
      o->uncapped = true;
    } else if (arg == "--answer") {
      if (!value(&v)) return false;
      if (std::strcmp(v, "y") != 0 && std::strcmp(v, "n") != 0) {
        *error = "--answer takes y or n";
        return false;
      }
      o->answer = v[0];
    } else if (arg == "--frames") {
      if (!value(&v)) return false;
      o->frames_dir = v;
    } else if (arg == "--wav") {
      if (!value(&v)) return false;
      o->wav_path = v;
    } else if (arg == "--record") {
      if (!value(&v)) return false;
      o->record_path = v;
    } else if (arg == "--export-song") {
      if (!value(&v)) return false;
      o->export_song_path = v;
    } else if (arg == "--fps") {
      long fps = 0;
      if (!value(&v)) return false;
      if (!ParseInt(v, 1, 1000, &fps)) {
        *error = "--fps takes a number from 1 to 1000";
        return false;
      }
      o->fps = static_cast<int>(fps);
    } else if (arg == "--rate") {
      long rate = 0;
      if (!value(&v)) return false;
      // The limits come from the converter's constants but the message spells its numbers out, so
      // change them together.
      if (!ParseInt(v, SampleRateConverter::kMinOutputRate, SampleRateConverter::kMaxOutputRate,
                    &rate)) {
        *error = "--rate takes a sample rate from 8000 to 192000";
        return false;
      }
      o->rate = static_cast<int>(rate);
    } else if (arg == "--size") {
      if (!value(&v)) return false;
      long w = 0, h = 0;
      const std::string text = v;
      const size_t x = text.find('x');
      // Splits at the first x: "1600x1200x2" leaves "1200x2" for the height, which ParseInt
      // refuses.
      if (x == std::string::npos || !ParseInt(text.substr(0, x).c_str(), 16, 7680, &w) ||
          !ParseInt(text.substr(x + 1).c_str(), 16, 4320, &h) || w % 2 != 0 || h % 2 != 0) {
        *error = "--size takes WxH with even numbers, e.g. 1600x1200";
        return false;
      }
      o->width = static_cast<int>(w);
      o->height = static_cast<int>(h);
    } else if (arg == "--range") {
      if (!value(&v)) return false;
      const std::string text = v;
      const size_t colon = text.find(':');
      char* end = nullptr;
      if (colon == std::string::npos) {
        *error = "--range takes FROM:TO";
        return false;
      }
      const std::string from = text.substr(0, colon), to = text.substr(colon + 1);
      // Needed before strtoull, which would otherwise accept a sign or leading blanks.
      if (text.find_first_not_of("0123456789:") != std::string::npos) {
        *error = "--range takes FROM:TO";
        return false;
      }
      // Either side may be left out: "100:" runs from 100 with no upper limit, ":50" covers 0 to
      // 50. The emptiness test guards *end, which is still null if nothing was parsed.
      o->range_from = from.empty() ? 0 : std::strtoull(from.c_str(), &end, 10);
      if (!from.empty() && *end != 0) {
        *error = "--range takes FROM:TO";
        return false;
      }
      o->range_to = to.empty() ? UINT64_MAX : std::strtoull(to.c_str(), &end, 10);
      // A second colon is caught here, since "1:2:3" leaves "2:3" and the scan stops at the colon.
      // "9:3" fails as reversed, while "5:5" passes.
      if ((!to.empty() && *end != 0) || o->range_to < o->range_from) {
        *error = "--range takes FROM:TO";
        return false;
      }
    } else if (arg == "--scancodes") {
      if (!value(&v)) return false;
      if (!ParseScancodes(v, &o->scancodes)) {
        *error = "--scancodes takes MS:HEX[,MS:HEX...]";
        return false;
      }
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  const bool virtual_run = !o->frames_dir.empty() || !o->wav_path.empty();
  // Looks at argv again because the fields cannot tell a given value from a default: "--rate
  // 48000" stores what was already there.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--range" && o->frames_dir.empty()) {
      *error = "--range needs --frames";
      return false;
    }
    if (arg == "--scaling" && (virtual_run || !o->record_path.empty())) {
      *error = "--scaling is for the live window";
      return false;
    }
    if (arg == "--loop" && (virtual_run || !o->record_path.empty())) {
      *error = "--loop is for the live window";
      return false;
    }
    if (arg == "--quality" && o->record_path.empty()) {
      *error = "--quality needs --record";
      return false;
    }
    if (arg == "--rate" && o->wav_path.empty() && o->record_path.empty()) {
      *error = "--rate needs --wav or --record";
      return false;
    }
    if (arg == "--size" && o->record_path.empty()) {
      *error = "--size needs --record";
      return false;
    }
    if (arg == "--fps" && !virtual_run && o->record_path.empty()) {
      *error = "--fps needs --frames, --wav or --record";
      return false;
    }
  }
  if (!o->record_path.empty()) {
    RecordFormat format;
    // The resulting format is discarded; the call is made so that an unsuitable path, quality or
    // rate is reported as a command line error.
    if (!RecordFormatFor(o->record_path, o->quality, o->rate, &format, error)) return false;
  }
  if (!o->record_path.empty() && virtual_run) {
    *error = "--record cannot be combined with --frames or --wav";
    return false;
  }
  if (!o->scancodes.empty() && !virtual_run && o->record_path.empty()) {
    *error = "--scancodes needs --frames, --wav or --record";
    return false;
  }
  return true;
}

// The first match wins, in the order help, version, song export, recording, files, live window.
// With both --export-song and --wav, only the song is written.
int RunFrontEnd(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "intro: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    std::fputs(WatchingHelp().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("intro %s\n", INTRO_VERSION);
    return 0;
  }
  if (!options.export_song_path.empty()) return ExportSong(options.export_song_path);
  if (!options.record_path.empty()) return RunRecord(options);
  if (!options.frames_dir.empty() || !options.wav_path.empty()) return RunVirtual(options);
  return RunLive(options);
}

}  // namespace intro::platform
