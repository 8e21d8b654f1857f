#include "platform/frontend.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "assets_data.h"
#include "core/driver.h"
#include "platform/output_file.h"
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

namespace {

// Decimal digits only (no sign, space or base prefix), within [low, high].
bool ParseInt(const std::string& text, long low, long high, long* out) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const long v = std::stol(text);
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

// Decimal digits only, without overflow.
bool ParseIndex(const std::string& text, uint64_t* out) {
  if (text.empty() || text.size() > 19 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *out = std::stoull(text);
  return true;
}

// The path an output option names, for comparing two of them.
std::filesystem::path Resolved(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error).lexically_normal();
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  if (error) resolved = absolute;
  if (!resolved.has_filename()) resolved = resolved.parent_path();
  return resolved;
}

// An output that must be a regular file (formats that seek back or are renamed into
// place): standard output, pipes and devices are refused.
bool NeedsFile(const std::string& option, const std::string& path, std::string* error) {
  std::error_code ignored;
  const auto status = std::filesystem::status(path, ignored);
  if (path == "-" ||
      (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
       !std::filesystem::is_directory(status))) {
    *error = option + " needs a file name: " + (path == "-" ? "standard output" : path) +
             " is not a file and this format cannot stream";
    return false;
  }
  return true;
}

// Rules across options: every option given must do something in the chosen mode, and
// no two outputs may share a path.
bool CheckCombination(const Options& o, const std::vector<std::string>& given, std::string* error) {
  const bool virtual_run = !o.frames_dir.empty() || !o.wav_path.empty();
  const bool record = !o.record_path.empty();
  const bool song = !o.export_song_path.empty();
  const bool live = !virtual_run && !record && !song;
  for (const std::string& arg : given) {
    const char* problem = nullptr;
    if (song && arg != "--export-song") {
      problem = "cannot be combined with --export-song";
    } else if ((arg == "--fullscreen" || arg == "--uncapped" || arg == "--scaling") && !live) {
      problem = "is for the live window";
    } else if (arg == "--range" && o.frames_dir.empty()) {
      problem = "needs --frames";
    } else if (arg == "--size" && !record) {
      problem = "needs --record";
    } else if (arg == "--rate" && o.wav_path.empty() && !record) {
      problem = "needs --wav or --record";
    } else if ((arg == "--fps" || arg == "--scancodes") && !virtual_run && !record) {
      problem = "needs --frames, --wav or --record";
    } else if (arg == "--record" && virtual_run) {
      problem = "cannot be combined with --frames or --wav";
    }
    if (problem != nullptr) {
      *error = arg + " " + problem;
      return false;
    }
  }
  if (!o.wav_path.empty() && !NeedsFile("--wav", o.wav_path, error)) return false;
  if (record && !NeedsFile("--record", o.record_path, error)) return false;
  if (!o.frames_dir.empty() && o.frames_dir == "-") {
    *error = "--frames needs a folder name";
    return false;
  }
  if (!o.frames_dir.empty() && !o.wav_path.empty()) {
    const std::filesystem::path frames = Resolved(o.frames_dir), wav = Resolved(o.wav_path);
    const auto [end, ignored] = std::mismatch(frames.begin(), frames.end(), wav.begin(), wav.end());
    if (end == frames.end()) {
      *error = "--wav " + o.wav_path + " lies in the --frames folder; give it a path of its own";
      return false;
    }
  }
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
  InstallSignalHandlers();
  VirtualHost host(host_options);
  if (const std::string problem = host.Open(); !problem.empty()) {
    std::fprintf(stderr, "intro: %s\n", problem.c_str());
    return 1;
  }
  // Sound output implies the music unless the question is answered no.
  const char answer = options.answer != 0 ? options.answer : (options.wav_path.empty() ? 0 : 'y');
  TerminalConsole console(answer);
  SetConsole(&console);
  SetHost(&host);
  ResetMachine(HostMachineConfig(options.fps > 0 ? options.fps : 70));
  int code = RunShow();
  console.EndLine();
  SetHost(nullptr);
  SetConsole(nullptr);
  if (PendingSignal() != 0) {
    host.Discard();  // cut short: nothing is kept
    ExitBySignal(PendingSignal());
  }
  if (!options.frames_dir.empty() && host.last_index() >= 0 &&
      options.range_from > static_cast<uint64_t>(host.last_index())) {
    host.Discard();
    std::fprintf(stderr, "intro: --range starts after the show's last refresh, %lld\n",
                 static_cast<long long>(host.last_index()));
    return 2;
  }
  if (!host.Close()) {
    std::fprintf(stderr, "intro: %s\n", host.error().c_str());
    code = 1;
  }
  if (PendingSignal() != 0) ExitBySignal(PendingSignal());  // the outputs were complete
  return code;
}

int ExportSong(const std::string& path) {
#ifdef INTRO_HAS_kAssetSongS3m
  // A song can stream: standard output, a pipe or a device is written as it stands.
  std::error_code error;
  const bool stream = path == "-" || (std::filesystem::exists(path, error) &&
                                      !std::filesystem::is_regular_file(path, error) &&
                                      !std::filesystem::is_directory(path, error));
  if (stream) {
    const int fd = path == "-" ? STDOUT_FILENO : open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string shown = path == "-" ? "standard output" : path;
    const uint8_t* data = kAssetSongS3m;
    size_t left = kAssetSongS3mSize;
    while (fd >= 0 && left > 0) {
      const ssize_t n = write(fd, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data += n;
      left -= static_cast<size_t>(n);
    }
    if (fd < 0 || left > 0) {
      std::fprintf(stderr, "intro: %s\n", WriteError(shown).c_str());
      if (fd > STDERR_FILENO) close(fd);
      return 1;
    }
    if (fd > STDERR_FILENO) close(fd);
    return 0;
  }
  OutputFile file;
  if (!file.Open(path) || !file.Write(kAssetSongS3m, kAssetSongS3mSize) || !file.Commit()) {
    std::fprintf(stderr, "intro: %s\n", file.error().c_str());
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
  std::vector<std::string> given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option's value never looks like an option ("--wav --frames" is a mistake);
    // "-" alone is a value.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc || argv[i + 1][0] == 0 || (argv[i + 1][0] == '-' && argv[i + 1][1] != 0)) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    if (arg.starts_with("--") && std::find(given.begin(), given.end(), arg) != given.end()) {
      *error = arg + " is given twice";
      return false;
    }
    std::string v;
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
      if (v != "y" && v != "n") {
        *error = "--answer takes y or n";
        return false;
      }
      o->answer = v[0];
    } else if (arg == "--frames") {
      if (!value(&o->frames_dir)) return false;
    } else if (arg == "--wav") {
      if (!value(&o->wav_path)) return false;
    } else if (arg == "--record") {
      if (!value(&o->record_path)) return false;
    } else if (arg == "--export-song") {
      if (!value(&o->export_song_path)) return false;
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
      const size_t x = v.find('x');
      if (x == std::string::npos || !ParseInt(v.substr(0, x), 16, 7680, &w) ||
          !ParseInt(v.substr(x + 1), 16, 4320, &h) || w % 2 != 0 || h % 2 != 0) {
        *error = "--size takes WxH with even numbers, e.g. 1600x1200";
        return false;
      }
      o->width = static_cast<int>(w);
      o->height = static_cast<int>(h);
    } else if (arg == "--range") {
      if (!value(&v)) return false;
      const size_t colon = v.find(':');
      const std::string from = v.substr(0, colon);
      const std::string to = colon == std::string::npos ? "" : v.substr(colon + 1);
      if (colon == std::string::npos || (!from.empty() && !ParseIndex(from, &o->range_from)) ||
          (!to.empty() && !ParseIndex(to, &o->range_to)) || o->range_to < o->range_from) {
        *error = "--range takes FROM:TO, refresh numbers with FROM <= TO";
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
    given.push_back(arg);
  }
  if (o->help || o->version) return true;
  return CheckCombination(*o, given, error);
}

int RunFrontEnd(int argc, char** argv) {
  PrepareProcess();
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "intro: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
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
