#include "host/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/audio_convert.h"
#include "host/files/export_song.h"
#include "host/files/frames_sink.h"
#include "host/files/output_file.h"
#include "host/files/virtual_run.h"
#include "host/files/wav_sink.h"
#include "host/live/live_host.h"
#include "host/live/live_keys.h"
#include "host/record/containers.h"
#include "host/record/recorder.h"
#include "host/terminal.h"
#include "host/watch.h"
#include "show/driver.h"

namespace intro::host {

std::string Usage() {
  return "usage: intro [--answer y|n] [--fullscreen] [--uncapped] "
         "[--scaling sharp|nearest|bilinear]\n"
         "             [--scene NAME] [--loop]\n"
         "       intro --frames DIR [--range FROM:TO] | --record FILE" +
         ContainerExtensions("|", "|") +
         " [--size WxH]\n"
         "             [--quality high|medium|small] | --wav FILE.wav\n"
         "             [--fps N] [--rate N] [--answer y|n] [--scancodes MS:HEX,...] "
         "[--scene NAME]\n"
         "       intro --export-song FILE.s3m\n"
         "       intro --help | --version\n";
}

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

// The options whose rows make the outputs of runs in virtual time, `last` before the
// last one: "--frames, --wav" with ", ".
std::string VirtualOutputNames(const char* last) {
  std::vector<const char*> names;
  for (const OptionRow& row : kOptionRows) {
    if (row.sink != nullptr) names.push_back(row.name);
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? last : ", ";
    text += names[i];
  }
  return text;
}

// Conditions shared by several rows.
std::string NeedsVirtualOrRecord(const char* option, const Options& o) {
  if (o.virtual_run() || o.record_run()) return "";
  return std::string(option) + " needs " + VirtualOutputNames(", ") + " or --record";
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

// --fps's line in --help.
const char* FpsHelp() {
  static const std::string help = "virtual refreshes per second (default " +
                                  std::to_string(kRetraceHz) + "; --record " +
                                  std::to_string(kRecordFps) + ")";
  return help.c_str();
}

// --scene's lines in --help: every scene by name.
const char* SceneHelp() {
  static const std::string help = [] {
    std::string text = "start at ";
    for (int i = 0; i < kSceneCount; ++i) {
      text += kSceneNames[i];
      text += i + 2 < kSceneCount ? ", " : i + 1 < kSceneCount ? " or " : " (live too)";
    }
    return text;
  }();
  return help.c_str();
}

// --record's line in --help.
const char* RecordHelp() {
  static const std::string help =
      ContainerExtensions("/", "/") + " through ffmpeg, in virtual time";
  return help.c_str();
}

}  // namespace

// Add an option by adding a row (and its field in Options); --help lists every row. An
// output of the runs in virtual time is a sink and the row that makes it.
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
     nullptr, "one PNG per refresh and DIR/frames.csv, in virtual time",
     [](const Options& o) -> std::unique_ptr<Sink> {
       if (o.frames_dir.empty()) return nullptr;
       return std::make_unique<FramesSink>(o.frames_dir, o.range_from, o.range_to);
     }},
    {"--wav", nullptr, "FILE",
     [](const char* v, Options* o) { return (o->wav_path = v, std::string()); },
     [](const Options& o) {
       // The music is what a WAV holds: declined, the file would be silence.
       if (o.answer == 'n') return std::string("--wav plays the music: it cannot take --answer n");
       return NeedsFile("--wav", o.wav_path);
     },
     "the sound as a WAV file, in virtual time (music on)",
     [](const Options& o) -> std::unique_ptr<Sink> {
       if (o.wav_path.empty()) return nullptr;
       return std::make_unique<WavSink>(o.wav_path, o.rate);
     }},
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
     RecordHelp()},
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
     [](const Options& o) { return NeedsVirtualOrRecord("--fps", o); }, FpsHelp()},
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
     nullptr, SceneHelp()},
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

// Conditions on the command line as a whole, checked after every row's own: "" or
// what is wrong.
using Rule = std::string (*)(const Options& options);
const Rule kRules[] = {
    [](const Options& o) {
      return o.record_run() && o.virtual_run()
                 ? "--record cannot be combined with " + VirtualOutputNames(" or ")
                 : std::string();
    },
    [](const Options& o) {
      return o.scancodes.empty() ? std::string() : NeedsVirtualOrRecord("--scancodes", o);
    },
    [](const Options& o) {
      return !o.frames_dir.empty() && !o.wav_path.empty() && Inside(o.wav_path, o.frames_dir)
                 ? std::string("--wav lies in the --frames folder; give it a path of its own")
                 : std::string();
    },
};

const OptionRow* FindRow(const std::string& arg) {
  for (const OptionRow& row : kOptionRows) {
    if (arg == row.name || (row.alias != nullptr && arg == row.alias)) return &row;
  }
  return nullptr;
}

SharpScaler::Mode ScalingMode(const std::string& name) {
  if (name == "nearest") return SharpScaler::Mode::kNearest;
  if (name == "bilinear") return SharpScaler::Mode::kBilinear;
  return SharpScaler::Mode::kSharp;
}

// The run the options select, each with its own options. A run that a signal cuts
// short ends by that signal once what it started is dropped.
int Run(const Options& o) {
  if (!o.export_song_path.empty()) return ExportSong(o.export_song_path);
  if (o.record_run()) {
    RecordOptions record;
    record.path = o.record_path;
    record.quality = o.quality;
    record.rate = o.rate;
    record.width = o.width;
    record.height = o.height;
    if (o.fps > 0) record.fps = o.fps;
    if (o.answer != 0) record.answer = o.answer;
    record.scancodes = o.scancodes;
    record.scene = o.scene;
    return RunRecord(record);
  }
  if (o.virtual_run()) {
    VirtualRunOptions run;
    for (const OptionRow& row : kOptionRows) {
      if (row.sink == nullptr) continue;
      if (std::unique_ptr<Sink> sink = row.sink(o); sink != nullptr) {
        run.sinks.push_back(std::move(sink));
      }
    }
    run.answer = o.answer;
    if (o.fps > 0) run.fps = o.fps;
    run.scancodes = o.scancodes;
    run.scene = o.scene;
    return RunVirtual(run);
  }
  LiveOptions live;
  live.answer = o.answer;
  live.fullscreen = o.fullscreen;
  live.scaling = ScalingMode(o.scaling);
  live.uncapped = o.uncapped;
  live.scene = o.scene;
  live.loop = o.loop;
  return RunLive(live);
}

// `text` as lines of at most 80 columns, the first after `lead`, the others after
// `indent`, broken at spaces.
std::string Wrapped(const std::string& lead, const std::string& indent, const std::string& text) {
  std::string out, line = lead;
  bool first_word = true;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find(' ', at), text.size());
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (!first_word && line.size() + 1 + word.size() > 80) {
      out += line + "\n";
      line = indent;
      first_word = true;
    }
    if (!first_word) line += ' ';
    line += word;
    first_word = false;
  }
  return out + line + "\n";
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
    text += Wrapped(left, std::string(22, ' '), row.help);
  }
  text += Wrapped("keys: ", "  ", "Esc ends the show; " + LiveKeyHelp());
  text +=
      "ULTRASND=base,dma,dma,irq,irq places the card (default 220,1,1,5,5)\n"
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
    if (row->sink != nullptr) ++o->virtual_outputs;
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
  for (const Rule rule : kRules) {
    if (std::string problem = rule(*o); !problem.empty()) {
      *error = problem;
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
    PrintLine(error);
    std::fprintf(stderr, "%sintro --help describes every option\n", Usage().c_str());
    return 2;
  }
  if (options.help || options.version) {
    // A full disk, a closed reader or no standard output at all is said, as for any
    // output.
    if (StandardOutputWasClosed()) return SayStandardOutputClosed();
    const std::string text =
        options.help ? HelpText() : std::string("intro ") + INTRO_VERSION + "\n";
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      PrintLine(WriteError("standard output"));
      return 1;
    }
    return 0;
  }
  try {
    return Run(options);
  } catch (const EndedBySignal& ended) {
    ExitBySignal(ended.signal_number);
  }
}

}  // namespace intro::host
