#include "host/command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "assets_data.h"
#include "host/fixed_console.h"
#include "host/live_host.h"
#include "host/output_file.h"
#include "host/record_format.h"
#include "host/recorder.h"
#include "host/session.h"
#include "host/terminal.h"
#include "host/watch.h"

namespace intro::host {

const char kUsage[] =
    "usage: intro [--answer y|n] [--fullscreen] [--uncapped] [--scaling sharp|nearest|bilinear]\n"
    "             [--scene NAME] [--loop]\n"
    "       intro --frames DIR [--range FROM:TO] | --record FILE.mp4|.mkv|.webm [--size WxH]\n"
    "             [--quality high|medium|small] | --wav FILE.wav\n"
    "             [--fps N] [--rate N] [--answer y|n] [--scancodes MS:HEX,...] [--scene NAME]\n"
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

std::string ApplyRange(const char* v, Options* o) {
  const std::string text = v;
  const size_t colon = text.find(':');
  const std::string from = text.substr(0, colon);
  const std::string to = colon == std::string::npos ? "" : text.substr(colon + 1);
  if (colon == std::string::npos || (!from.empty() && !ParseIndex(from, &o->range_from)) ||
      (!to.empty() && !ParseIndex(to, &o->range_to)) || o->range_to < o->range_from) {
    return "--range takes FROM:TO, refresh numbers with FROM <= TO";
  }
  return "";
}

std::string ApplySize(const char* v, Options* o) {
  long w = 0, h = 0;
  const std::string text = v;
  const size_t x = text.find('x');
  if (x == std::string::npos || !ParseInt(text.substr(0, x), 16, 7680, &w) ||
      !ParseInt(text.substr(x + 1), 16, 4320, &h) || w % 2 != 0 || h % 2 != 0) {
    return "--size takes WxH with even numbers, e.g. 1600x1200";
  }
  o->width = static_cast<int>(w);
  o->height = static_cast<int>(h);
  return "";
}

// Conditions shared by several rows.
std::string NeedsVirtualOrRecord(const char* option, const Options& o) {
  if (o.virtual_run() || o.record_run()) return "";
  return std::string(option) + " needs --frames, --wav or --record";
}

std::string LiveOnly(const char* option, const Options& o) {
  if (!o.virtual_run() && !o.record_run() && o.export_song_path.empty()) return "";
  return std::string(option) + " is for the live window";
}

// An output that must be a regular file (formats that seek back or are renamed into
// place): standard output, pipes and devices are refused.
std::string NeedsFile(const char* option, const std::string& path) {
  std::error_code ignored;
  const auto status = std::filesystem::status(path, ignored);
  if (path == "-" ||
      (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
       !std::filesystem::is_directory(status))) {
    return std::string(option) +
           " needs a file name: " + (path == "-" ? "standard output" : Quoted(path)) +
           " is not a file and this format cannot stream";
  }
  return "";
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

// Whether the file `path` lies in (or is) the folder `folder`.
bool Inside(const std::string& path, const std::string& folder) {
  const std::filesystem::path f = Resolved(folder), p = Resolved(path);
  return std::mismatch(f.begin(), f.end(), p.begin(), p.end()).first == f.end();
}

}  // namespace

// Add an option by adding a row (and its field in Options); --help lists every row.
const std::vector<OptionRow> kOptionRows = {
    {"--help", "-h", nullptr,
     [](const char*, Options* o) { return (o->help = true, std::string()); }, nullptr, nullptr},
    {"--version", nullptr, nullptr,
     [](const char*, Options* o) { return (o->version = true, std::string()); }, nullptr, nullptr},
    {"--fullscreen", nullptr, nullptr,
     [](const char*, Options* o) { return (o->fullscreen = true, std::string()); },
     [](const Options& o) { return LiveOnly("--fullscreen", o); },
     "start in desktop fullscreen (default: a 960x720 window)"},
    {"--scaling", nullptr, "MODE",
     [](const char* v, Options* o) {
       o->scaling = v;
       if (o->scaling != "sharp" && o->scaling != "nearest" && o->scaling != "bilinear") {
         return std::string("--scaling takes sharp, nearest or bilinear");
       }
       return std::string();
     },
     [](const Options& o) { return LiveOnly("--scaling", o); },
     "live scaling: sharp (default), nearest or bilinear"},
    {"--uncapped", nullptr, nullptr,
     [](const char*, Options* o) { return (o->uncapped = true, std::string()); },
     [](const Options& o) { return LiveOnly("--uncapped", o); },
     "frames as fast as they come (default: the display's rate)"},
    {"--answer", nullptr, "y|n",
     [](const char* v, Options* o) {
       if (std::strcmp(v, "y") != 0 && std::strcmp(v, "n") != 0) {
         return std::string("--answer takes y or n");
       }
       o->answer = v[0];
       return std::string();
     },
     nullptr, "y: music, n: silent (default: asked; --wav, --record: y)"},
    {"--frames", nullptr, "DIR",
     [](const char* v, Options* o) {
       o->frames_dir = v;
       return o->frames_dir == "-" ? std::string("--frames needs a folder name") : std::string();
     },
     nullptr, "one PNG per refresh and DIR/frames.csv, in virtual time"},
    {"--wav", nullptr, "FILE",
     [](const char* v, Options* o) { return (o->wav_path = v, std::string()); },
     [](const Options& o) {
       // The music is what a WAV holds: declined, the file would be silence.
       if (o.answer == 'n') return std::string("--wav plays the music: it cannot take --answer n");
       return NeedsFile("--wav", o.wav_path);
     },
     "the sound as a WAV file, in virtual time (music on)"},
    {"--record", nullptr, "FILE",
     [](const char* v, Options* o) { return (o->record_path = v, std::string()); },
     [](const Options& o) {
       if (std::string problem = NeedsFile("--record", o.record_path); !problem.empty()) {
         return problem;
       }
       RecordFormat format;
       std::string problem;
       RecordFormatFor(o.record_path, o.quality, o.rate, &format, &problem);
       return problem;
     },
     ".mp4/.mkv/.webm through ffmpeg, in virtual time"},
    {"--quality", nullptr, "Q",
     [](const char* v, Options* o) {
       o->quality = v;
       if (o->quality != "high" && o->quality != "medium" && o->quality != "small") {
         return std::string("--quality takes high, medium or small");
       }
       return std::string();
     },
     [](const Options& o) {
       return o.record_run() ? std::string() : std::string("--quality needs --record");
     },
     "--record's: high (default), medium or small"},
    {"--export-song", nullptr, "FILE",
     [](const char* v, Options* o) { return (o->export_song_path = v, std::string()); }, nullptr,
     nullptr},  // in the synopsis
    {"--fps", nullptr, "N",
     [](const char* v, Options* o) {
       long fps = 0;
       if (!ParseInt(v, 1, 1000, &fps)) return std::string("--fps takes a number from 1 to 1000");
       o->fps = static_cast<int>(fps);
       return std::string();
     },
     [](const Options& o) { return NeedsVirtualOrRecord("--fps", o); },
     "virtual refreshes per second (default 70; --record 60)"},
    {"--rate", nullptr, "N",
     [](const char* v, Options* o) {
       long rate = 0;
       if (!ParseInt(v, SampleRateConverter::kMinOutputRate, SampleRateConverter::kMaxOutputRate,
                     &rate)) {
         return std::string("--rate takes a sample rate from 8000 to 192000");
       }
       o->rate = static_cast<int>(rate);
       return std::string();
     },
     [](const Options& o) {
       return o.wav_path.empty() && !o.record_run() ? std::string("--rate needs --wav or --record")
                                                    : std::string();
     },
     "sample rate of --wav and --record (default 48000)"},
    {"--size", nullptr, "WxH", ApplySize,
     [](const Options& o) {
       return o.record_run() ? std::string() : std::string("--size needs --record");
     },
     "--record's picture (default 1600x1200)"},
    {"--range", nullptr, "FROM:TO", ApplyRange,
     [](const Options& o) {
       return o.frames_dir.empty() ? std::string("--range needs --frames") : std::string();
     },
     "with --frames: only refreshes FROM to TO (default: all)"},
    {"--scene", nullptr, "NAME",
     [](const char* v, Options* o) {
       o->scene = v;
       return SceneIndex(o->scene) < 0 ? "--scene takes one of " + SceneList() : std::string();
     },
     nullptr, "start at a scene (live too), on the full run's time axis"},
    {"--loop", nullptr, nullptr,
     [](const char*, Options* o) { return (o->loop = true, std::string()); },
     [](const Options& o) {
       return o.virtual_run() || o.record_run() ? std::string("--loop is for the live window")
                                                : std::string();
     },
     "the live show over again (from --scene); Esc twice ends it"},
    {"--scancodes", nullptr, "MS:HEX,...",
     [](const char* v, Options* o) {
       return ParseScancodes(v, &o->scancodes)
                  ? std::string()
                  : std::string("--scancodes takes MS:HEX[,MS:HEX...]");
     },
     nullptr, "virtual runs: the keyboard sends HEX at MS"},
};

namespace {

// Conditions on the command line as a whole, checked after every row's own.
struct Rule {
  bool (*broken)(const Options& options);
  const char* message;
};
const Rule kRules[] = {
    {[](const Options& o) { return o.record_run() && o.virtual_run(); },
     "--record cannot be combined with --frames or --wav"},
    {[](const Options& o) { return !o.scancodes.empty() && !o.virtual_run() && !o.record_run(); },
     "--scancodes needs --frames, --wav or --record"},
    {[](const Options& o) {
       return !o.frames_dir.empty() && !o.wav_path.empty() && Inside(o.wav_path, o.frames_dir);
     },
     "--wav lies in the --frames folder; give it a path of its own"},
};

const OptionRow* FindRow(const std::string& arg) {
  for (const OptionRow& row : kOptionRows) {
    if (arg == row.name || (row.alias != nullptr && arg == row.alias)) return &row;
  }
  return nullptr;
}

// Says that standard output was closed when the program started; returns 1.
int StandardOutputClosed() {
  PrintLine("cannot write standard output: it is closed");
  return 1;
}

int ExportSong(const std::string& path) {
#ifdef INTRO_HAS_kAssetSongS3m
  // A signal while the song is written removes what was started (ExitBySignal).
  InstallSignalHandlers();
  // A song can stream: standard output, a pipe or a device is written as it stands.
  std::error_code error;
  const bool stream = path == "-" || (std::filesystem::exists(path, error) &&
                                      !std::filesystem::is_regular_file(path, error) &&
                                      !std::filesystem::is_directory(path, error));
  if (stream) {
    if (path == "-" && StandardOutputWasClosed()) return StandardOutputClosed();
    const int fd = path == "-" ? STDOUT_FILENO : open(path.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string shown = path == "-" ? "standard output" : Quoted(path);
    const uint8_t* data = kAssetSongS3m;
    size_t left = kAssetSongS3mSize;
    while (fd >= 0 && left > 0) {
      const ssize_t n = write(fd, data, left);
      if (PendingSignal() != 0) ExitBySignal(PendingSignal());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      data += n;
      left -= static_cast<size_t>(n);
    }
    if (fd < 0 || left > 0) {
      PrintLine(WriteError(shown));
      if (fd > STDERR_FILENO) close(fd);
      return 1;
    }
    if (fd > STDERR_FILENO) close(fd);
    return 0;
  }
  OutputFile file;
  if (!file.Open(path) || !file.Write(kAssetSongS3m, kAssetSongS3mSize)) {
    PrintLine(file.error());
    return 1;
  }
  if (PendingSignal() != 0) ExitBySignal(PendingSignal());  // the partial goes with it
  if (!file.Commit()) {
    PrintLine(file.error());
    return 1;
  }
  if (PendingSignal() != 0) ExitBySignal(PendingSignal());  // the song was complete
  return 0;
#else
  (void)path;
  PrintLine("no song is built in");
  return 1;
#endif
}

// The last refresh of the show as these options run it, from runs in virtual time that
// write nothing (about half a second each): with the question's answer given, that
// one; otherwise the later of both answers.
int64_t LastRefresh(const Options& options) {
  int64_t last = -1;
  const std::string answers = options.answer != 0 ? std::string(1, options.answer) : "yn";
  for (const char answer : answers) {
    VirtualHost::Options host_options;
    host_options.scancodes = options.scancodes;
    VirtualHost host(host_options);
    FixedConsole console(answer);
    Session session(host, console, HostMachineConfig(options.fps > 0 ? options.fps : 70));
    session.Run();
    last = std::max(last, host.last_index());
  }
  return last;
}

// "--range starts after the show's last refresh, N" when it does.
std::string RangePastTheEnd(const Options& options, int64_t last) {
  if (options.frames_dir.empty() || last < 0 || options.range_from <= static_cast<uint64_t>(last)) {
    return "";
  }
  return "--range starts after the show's last refresh, " + std::to_string(last);
}

// The final lines of a run that wrote files: what, where and how much.
void ReportWritten(const Options& options, const VirtualHost& host, ProgressLine& progress) {
  char line[512];
  if (!options.frames_dir.empty()) {
    std::snprintf(line, sizeof line, "wrote %llu refresh%s to %s (%s)",
                  static_cast<unsigned long long>(host.refreshes_written()),
                  host.refreshes_written() == 1 ? "" : "es", Quoted(options.frames_dir).c_str(),
                  FormatSize(static_cast<double>(host.frame_bytes())).c_str());
    progress.Finish(line);
  }
  if (!options.wav_path.empty()) {
    std::error_code error;
    const auto bytes = std::filesystem::file_size(options.wav_path, error);
    std::snprintf(line, sizeof line, "wrote %s (%s, %s)", Quoted(options.wav_path).c_str(),
                  FormatClock(host.wav_seconds()).c_str(),
                  FormatSize(error ? 0.0 : static_cast<double>(bytes)).c_str());
    progress.Finish(line);
  }
}

// --frames and --wav: the show in virtual time straight to files.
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
  InstallSignalHandlers();
  // A range past the end is found before anything is rendered.
  if (options.range_from > 0) {
    const std::string past = RangePastTheEnd(options, LastRefresh(options));
    if (PendingSignal() != 0) ExitBySignal(PendingSignal());
    if (!past.empty()) {
      PrintLine(past);
      return 2;
    }
  }
  VirtualHost host(host_options);
  if (const std::string problem = host.Open(); !problem.empty()) {
    PrintLine(problem);
    return 1;
  }
  // Sound output implies the music unless the question is answered no.
  const char answer = options.answer != 0 ? options.answer : (options.wav_path.empty() ? 0 : 'y');
  TerminalConsole console(answer, [&host] { host.Discard(); });
  progress.set_before_first([](void* c) { static_cast<TerminalConsole*>(c)->EndLine(); }, &console);
  int code = 0;
  {
    Session session(host, console, HostMachineConfig(options.fps > 0 ? options.fps : 70));
    code = session.Run();
    progress.Clear();
    console.EndLine();
  }
  if (PendingSignal() != 0) {
    host.Discard();  // cut short: nothing is kept
    ExitBySignal(PendingSignal());
  }
  if (const std::string past = RangePastTheEnd(options, host.last_index()); !past.empty()) {
    host.Discard();
    PrintLine(past);
    return 2;
  }
  if (code == 0 && !host.started()) {
    host.Discard();  // nothing of the run was asked for
    std::fprintf(stderr, "intro: the show ended before the scene %s\n", options.scene.c_str());
    return 1;
  }
  if (!host.Close()) {
    PrintLine(host.error());
    code = 1;
  }
  if (PendingSignal() != 0) ExitBySignal(PendingSignal());  // the outputs were complete
  if (code == 0) ReportWritten(options, host, progress);
  return code;
}

}  // namespace

std::string HelpText() {
  std::string text =
      "usage: intro [OPTION...]   the show in a window, after the question \"Gus (y/n)\"\n"
      "       intro --frames DIR | --wav FILE | --record FILE [OPTION...]\n"
      "       intro --export-song FILE.s3m (the built-in song) | --help | --version\n";
  for (const OptionRow& row : kOptionRows) {
    if (row.help == nullptr) continue;  // in the synopsis
    std::string left = std::string("  ") + row.name;
    if (row.value != nullptr) left += std::string(" ") + row.value;
    left += left.size() < 22 ? std::string(22 - left.size(), ' ') : std::string("  ");
    text += left + row.help + "\n";
  }
  text +=
      "keys: Esc ends the show; Space pause; . step (paused); Left/Right 10 s back/on;\n"
      "  Page Up/Down scene; Home start; F11 or Alt+Enter fullscreen; F12 screenshot\n"
      "ULTRASND=base,dma,dma,irq,irq places the card (default 220,1,1,5,5)\n"
      "scenes: opening first-object second-object swinging credits necessity\n"
      "        connecting-people\n"
      "exit: 0 done; 1 cannot run or write; 2 bad command line; 130 Ctrl+C, 143 SIGTERM\n";
  return text;
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  std::vector<const OptionRow*> given;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const OptionRow* row = FindRow(arg);
    if (row == nullptr) {
      *error = "unknown option " + Quoted(arg);
      return false;
    }
    if (std::find(given.begin(), given.end(), row) != given.end()) {
      *error = arg + " is given twice";
      return false;
    }
    const char* value = nullptr;
    if (row->value != nullptr) {
      // A value never looks like an option ("--wav --frames" is a mistake); "-" alone is
      // a value.
      if (i + 1 >= argc || argv[i + 1][0] == 0 || (argv[i + 1][0] == '-' && argv[i + 1][1] != 0)) {
        *error = arg + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (std::string problem = row->apply(value, o); !problem.empty()) {
      *error = problem;
      return false;
    }
    given.push_back(row);
  }
  if (o->help || o->version) return true;
  for (const OptionRow* row : given) {
    if (!o->export_song_path.empty() && std::strcmp(row->name, "--export-song") != 0) {
      *error = std::string(row->name) + " cannot be combined with --export-song";
      return false;
    }
  }
  for (const OptionRow* row : given) {
    if (row->check == nullptr) continue;
    if (std::string problem = row->check(*o); !problem.empty()) {
      *error = problem;
      return false;
    }
  }
  for (const Rule& rule : kRules) {
    if (rule.broken(*o)) {
      *error = rule.message;
      return false;
    }
  }
  return true;
}

int RunFrontEnd(int argc, char** argv) {
  PrepareProcess();
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "intro: %s\n%sintro --help describes every option\n", error.c_str(),
                 kUsage);
    return 2;
  }
  if (options.help || options.version) {
    // A full disk, a closed reader or no standard output at all is said, as for any
    // output.
    if (StandardOutputWasClosed()) return StandardOutputClosed();
    const std::string text =
        options.help ? HelpText() : std::string("intro ") + INTRO_VERSION + "\n";
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      PrintLine(WriteError("standard output"));
      return 1;
    }
    return 0;
  }
  if (!options.export_song_path.empty()) return ExportSong(options.export_song_path);
  if (options.record_run()) return RunRecord(options);
  if (options.virtual_run()) return RunVirtual(options);
  return RunLive(options);
}

}  // namespace intro::host
