// INTRO.EXE's 32-bit entry: the command line from the PSP, the interrupt table, the
// show, and the way back to DOS.
#include <cstring>

#include "dos/console.h"
#include "dos/cpu.h"
#include "dos/interrupts.h"
#include "dos/loader_block.h"
#include "dos/real_mode.h"
#include "dos/run.h"
#include "show/driver.h"

extern "C" void (*__init_array_start[])();
extern "C" void (*__init_array_end[])();

namespace intro::dos {

RunOptions options;

namespace {

const char kUsage[] =
    "usage: INTRO [--answer y|n] [--scancodes MS:HEX,...] [--stats]\r\n"
    "       INTRO --frames DIR --answer n [--range FROM:TO] [--step N] [--hold]\r\n"
    "  --answer      answer the question without a key (y: with music)\r\n"
    "  --scancodes   port 60h reads HEX from MS milliseconds of the run on (Esc is 01)\r\n"
    "  --stats       frames per second of each scene, printed at the end\r\n"
    "  --frames      each refresh as DIR\\NNNNNN.PNG and a row of DIR\\FRAMES.CSV,\r\n"
    "                in machine time (as the native --frames)\r\n"
    "  --range       only refreshes FROM to TO (either may be left out); ends after TO\r\n"
    "  --step        only every N-th refresh of the range, and each scene's first\r\n"
    "  --hold        keeps the range's last refresh on screen until Space, Enter or Esc\r\n";

[[noreturn]] void Usage(const char* problem) {
  if (problem != nullptr) PrintLine(problem);
  WriteOutput(kUsage, sizeof kUsage - 1);
  ExitToDos(problem != nullptr ? kExitUsage : 0);
}

bool ParseNumber(const char* text, int length, uint64_t* out) {
  if (length <= 0 || length > 18) return false;
  uint64_t v = 0;
  for (int i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  *out = v;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ParseRange(const char* text) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  const int from_length = static_cast<int>(colon - text);
  const int to_length = static_cast<int>(std::strlen(colon + 1));
  if (from_length > 0 && !ParseNumber(text, from_length, &options.range_from)) return false;
  if (to_length > 0 && !ParseNumber(colon + 1, to_length, &options.range_to)) return false;
  return options.range_from <= options.range_to;
}

// MS:HEX[,MS:HEX...] in time order.
bool ParseScancodes(const char* text) {
  while (*text != 0) {
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || options.key_count == 8) return false;
    uint64_t ms = 0;
    if (!ParseNumber(text, static_cast<int>(colon - text), &ms) || ms > 0xFFFFFFFF) return false;
    const char* p = colon + 1;
    int code = 0, digits = 0;
    for (; *p != 0 && *p != ','; ++p, ++digits) {
      const int d = HexDigit(*p);
      if (d < 0 || digits == 2) return false;
      code = code * 16 + d;
    }
    if (digits == 0) return false;
    if (options.key_count > 0 && options.keys[options.key_count - 1].ms > ms) return false;
    options.keys[options.key_count++] = {static_cast<uint32_t>(ms), static_cast<uint8_t>(code)};
    text = *p == ',' ? p + 1 : p;
  }
  return options.key_count > 0;
}

// The command tail (PSP offset 80h: its length, then the text up to CR), split at
// blanks into `words`.
int SplitCommandTail(char* tail, const char** words, int capacity) {
  const uint8_t* psp = Linear(Block().psp_segment * 16u);
  const int length = psp[0x80] < 127 ? psp[0x80] : 127;
  std::memcpy(tail, psp + 0x81, static_cast<size_t>(length));
  tail[length] = 0;
  int count = 0;
  for (char* p = tail; *p != 0;) {
    while (*p == ' ' || *p == '\t' || *p == '\r') *p++ = 0;
    if (*p == 0) break;
    if (count < capacity) words[count++] = p;
    while (*p != 0 && *p != ' ' && *p != '\t' && *p != '\r') ++p;
  }
  return count;
}

void ParseCommandLine() {
  static char tail[128];
  const char* words[32];
  const int count = SplitCommandTail(tail, words, 32);
  bool range = false;
  for (int i = 0; i < count; ++i) {
    const char* w = words[i];
    // The DOS prompt keeps case; options are taken in either.
    char option[16] = {};
    for (int k = 0; k < 15 && w[k] != 0; ++k) {
      option[k] = w[k] >= 'A' && w[k] <= 'Z' ? static_cast<char>(w[k] + 32) : w[k];
    }
    const bool has_value = i + 1 < count;
    const char* value = has_value ? words[i + 1] : "";
    const auto Is = [&](const char* name) { return std::strcmp(option, name) == 0; };
    if (Is("--help") || Is("-h") || Is("/?")) Usage(nullptr);
    if (Is("--hold")) {
      options.hold = true;
    } else if (Is("--stats")) {
      options.stats = true;
    } else if (Is("--answer") || Is("--frames") || Is("--range") || Is("--step") ||
               Is("--scancodes")) {
      if (!has_value) {
        Line line;
        Usage(line.Text(w).Text(" needs a value").c_str());
      }
      ++i;
      if (Is("--answer")) {
        if ((value[0] != 'y' && value[0] != 'n') || value[1] != 0) {
          Usage("--answer takes y or n");
        }
        options.answer = value[0];
      } else if (Is("--frames")) {
        if (std::strlen(value) >= sizeof options.frames_dir)
          Usage("--frames: the folder name is too long");
        options.frames = true;
        std::strcpy(options.frames_dir, value);
      } else if (Is("--range")) {
        if (!ParseRange(value)) Usage("--range takes FROM:TO, refresh numbers with FROM <= TO");
        range = true;
      } else if (Is("--step")) {
        uint64_t step = 0;
        if (!ParseNumber(value, static_cast<int>(std::strlen(value)), &step) || step == 0 ||
            step > 100000) {
          Usage("--step takes a number from 1 to 100000");
        }
        options.step = static_cast<uint32_t>(step);
      } else if (!ParseScancodes(value)) {
        Usage("--scancodes takes MS:HEX[,MS:HEX...] in time order, at most 8");
      }
    } else {
      Line line;
      Usage(line.Text("unknown option ").Text(w).c_str());
    }
  }
  if (!options.frames && (range || options.step != 0 || options.hold)) {
    Usage("--range, --step and --hold need --frames");
  }
  if (options.frames && options.answer != 'n') {
    Usage("--frames needs --answer n (the card's timer runs in real time)");
  }
  if (options.frames && (options.key_count > 0 || options.stats)) {
    Usage("--scancodes and --stats are for a run in real time");
  }
}

}  // namespace
}  // namespace intro::dos

extern "C" [[noreturn]] void DosStart(intro::dos::LoaderBlock* block) {
  using namespace intro::dos;
  SetLoaderBlock(block);
  for (auto** init = __init_array_start; init != __init_array_end; ++init) (*init)();
  InstallInterruptTable();
  EnableCpuInterrupts();
  ParseCommandLine();
  StartTime();
  if (options.frames && !OpenFrames()) ExitToDos(kExitOutputFailed);
  int code = intro::RunShow();
  if (options.frames && !CloseFrames() && code == 0) code = kExitOutputFailed;
  if (options.stats) PrintStatistics();
  ExitToDos(code);
}
