#include "platform/frontend.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets_data.h"
#include "core/driver.h"
#include "platform/terminal.h"
#include "platform/testing.h"

namespace intro::platform {

const char kUsage[] =
    "usage: intro [--answer y|n] [--fullscreen] [--uncapped] [--scaling sharp|nearest|bilinear]\n"
    "       intro --frames DIR [--range FROM:TO] | --record FILE.mp4 [--size WxH] |"
    " --wav FILE.wav\n"
    "             [--fps N] [--rate N] [--answer y|n] [--scancodes MS:HEX,...]\n"
    "       intro --export-song FILE.s3m\n"
    "       intro --help | --version\n";

// One screen: at most 24 lines of at most 80 columns.
const char kHelp[] =
    "usage: intro [OPTION...]   the show in a window, after the question \"Gus (y/n)\"\n"
    "       intro --frames DIR | --wav FILE | --record FILE.mp4 [OPTION...]\n"
    "       intro --export-song FILE.s3m | --help | --version\n"
    "  --answer y|n         answer the question without a key (y: with music)\n"
    "  --fullscreen         start in desktop fullscreen\n"
    "  --uncapped           frames as fast as they come, not at the display's rate\n"
    "  --scaling MODE       live scaling: sharp (default), nearest or bilinear\n"
    "  --frames DIR         one PNG per refresh and DIR/frames.csv, in virtual time\n"
    "  --range FROM:TO      with --frames: only refreshes FROM to TO\n"
    "  --wav FILE           the sound as a 48 kHz WAV, in virtual time (music on)\n"
    "  --record FILE.mp4    H.264/AAC video through ffmpeg, in virtual time\n"
    "  --size WxH           --record's picture (default 1600x1200)\n"
    "  --fps N              virtual refreshes per second (default 70; --record 60)\n"
    "  --rate N             sample rate of --wav and --record (default 48000)\n"
    "  --scancodes MS:HEX,...  virtual runs: the keyboard port reads HEX from MS on\n"
    "  --export-song FILE   write the built-in song as an S3M file\n"
    "keys: Esc ends the show; F11 or Alt+Enter fullscreen; F12 screenshot into ./\n"
    "ULTRASND=base,dma,dma,irq,irq places the card (default 220,1,1,5,5)\n"
    "scenes: opening first-object second-object swinging credits necessity\n"
    "        connecting-people\n"
    "exit: 0 done; 1 cannot run or write; 2 bad command line; 130 Ctrl+C, 143 SIGTERM\n";

namespace {

bool ParseInt(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < low || v > high) return false;
  *out = v;
  return true;
}

int RunVirtual(const Options& options) {
  VirtualHost::Options host_options;
  host_options.frames_dir = options.frames_dir;
  host_options.wav_path = options.wav_path;
  host_options.wav_rate = options.rate;
  host_options.range_from = options.range_from;
  host_options.range_to = options.range_to;
  host_options.scancodes = options.scancodes;
  VirtualHost host(host_options);
  if (const std::string problem = host.Open(); !problem.empty()) {
    PrintLine(problem);
    return 1;
  }
  // Sound output implies the music unless the question is answered no.
  const char answer = options.answer != 0 ? options.answer : (options.wav_path.empty() ? 0 : 'y');
  TerminalConsole console(answer);
  SetConsole(&console);
  SetHost(&host);
  ResetMachine(HostMachineConfig(options.fps > 0 ? options.fps : 70));
  InstallSignalHandlers();
  int code = RunShow();
  console.EndLine();
  SetHost(nullptr);
  SetConsole(nullptr);
  if (!host.Close()) {
    PrintLine("could not write all of the output");
    code = 1;
  }
  if (PendingSignal() != 0) ExitBySignal(PendingSignal());
  return code;
}

int ExportSong(const std::string& path) {
#ifdef INTRO_HAS_kAssetSongS3m
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    PrintLine(CannotWrite(path, errno));
    return 1;
  }
  const bool written = std::fwrite(kAssetSongS3m, 1, kAssetSongS3mSize, out) == kAssetSongS3mSize;
  const int write_error = errno;
  if (std::fclose(out) != 0 || !written) {
    PrintLine(CannotWrite(path, written ? errno : write_error));
    return 1;
  }
  return 0;
#else
  (void)path;
  PrintLine("no song is built in");
  return 1;
#endif
}

}  // namespace

MachineConfig HostMachineConfig(double fps) {
  MachineConfig config;
  if (const char* value = std::getenv("ULTRASND"); value != nullptr) {
    config.ultrasnd = value;
    config.ultrasnd_set = true;
  }
  config.fps = fps;
  return config;
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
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
      if (text.find_first_not_of("0123456789:") != std::string::npos) {
        *error = "--range takes FROM:TO";
        return false;
      }
      o->range_from = from.empty() ? 0 : std::strtoull(from.c_str(), &end, 10);
      if (!from.empty() && *end != 0) {
        *error = "--range takes FROM:TO";
        return false;
      }
      o->range_to = to.empty() ? UINT64_MAX : std::strtoull(to.c_str(), &end, 10);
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

int RunFrontEnd(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "intro: %s\n%sintro --help describes every option\n", error.c_str(),
                 kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kHelp, stdout);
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
