// The command line, run as a user would: option errors, unwritable outputs,
// byte-identical recordings, and a configuration that names no card.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/command_line.h"
#include "host/terminal.h"
#include "run_command.h"

namespace {

namespace fs = std::filesystem;

using Result = intro::testing_support::CommandResult;
using intro::testing_support::ReadFile;

// Runs the program with `args` (test-controlled text only) and collects its output.
Result RunIntro(const std::string& args, const std::string& env = "") {
  return intro::testing_support::RunCommand(env + " " INTRO_BINARY " " + args);
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("intro-cli-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(CliTest, BadOptionsGiveTheUsageAndExitCode2) {
  for (const char* args : {"--bogus",
                           "--answer x",
                           "--fps 0",
                           "--frames",
                           "--range 5:1 --frames x",
                           "--scancodes 12 --frames x",
                           "--size 100 --record x.mp4",
                           "--scancodes 0:01",
                           "--frames x --scancodes nan:01",
                           "--frames x --scancodes 1e3:01",
                           "--frames x --scancodes -5:01",
                           "--size 640x480",
                           "--fps 30",
                           "--range 0:5",
                           "--frames ''",
                           "--export-song ''",
                           "--frames x --range -5:",
                           "--scaling blurry",
                           "--frames x --scaling nearest",
                           "--frames x --fps ' 60'",
                           "--frames x --fps +60",
                           "--frames x --fps 0x3C",
                           "--record x.mp4 --size +1600x+1200",
                           "--frames x --range 99999999999999999999:",
                           "--frames x --range :18446744073709551616",
                           "--frames x --fullscreen",
                           "--wav x.wav --uncapped",
                           "--wav x.wav --answer n",
                           "--answer n --frames x --wav y.wav",
                           "--record x.mp4 --fullscreen",
                           "--export-song s.s3m --answer y",
                           "--export-song s.s3m --wav x.wav",
                           "--wav --frames",
                           "--wav /dev/stdout",
                           "--wav -",
                           "--record -",
                           "--record /dev/null",
                           "--frames -",
                           "--frames same --wav same/frames.csv",
                           "--frames same --wav ./same/../same/x.wav",
                           "--wav x.wav --wav y.wav",
                           "--rate 44100",
                           "--frames x --rate 44100",
                           "--wav x.wav --rate 7999",
                           "--wav x.wav --rate 192001",
                           "--wav x.wav --rate 44.1k",
                           "--record x.mp4 --rate -48000",
                           "--wav x.wav --rate ''",
                           "--scene nowhere",
                           "--scene",
                           "--frames x --loop",
                           "--record x.mp4 --loop",
                           "--quality small",
                           "--record x.mp4 --quality best",
                           "--record x.avi",
                           "--record x"}) {
    const Result r = RunIntro(args);
    EXPECT_EQ(r.code, 2) << args;
    EXPECT_NE(r.output.find("usage: intro"), std::string::npos) << args;
  }
  // The music is what a WAV holds: refused without it, in one line before the usage.
  EXPECT_EQ(
      RunIntro("--wav x.wav --answer n")
          .output.rfind("intro: --wav plays the music: it cannot take --answer n\nusage: ", 0),
      0u);
  const Result help = RunIntro("--help");
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.output.find("--frames DIR"), std::string::npos);
  // The live window's watching keys.
  for (const char* key : {"Space", ". ,", "Left Right", "PageUp PageDown", "Home End"}) {
    EXPECT_NE(help.output.find(key), std::string::npos) << key;
  }
  EXPECT_EQ(RunIntro("--version").code, 0);
}

TEST_F(CliTest, RefusedOptionsLeaveNoFile) {
  for (const char* args :
       {"--frames same --wav same/frames.csv", "--wav --frames", "--export-song s.s3m --answer y",
        "--wav x.wav --uncapped", "--wav x.wav --answer n", "--frames f --wav x.wav --answer n"}) {
    EXPECT_EQ(RunIntro(args, "cd " + dir_.string() + " &&").code, 2) << args;
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(CliTest, RangePastTheShowsEndIsALineAndNoFrames) {
  const fs::path frames = dir_ / "f";
  const Result r =
      RunIntro("--frames " + frames.string() + " --answer n --scancodes 0:01 --range 5000:");
  EXPECT_EQ(r.code, 2) << r.output;
  EXPECT_NE(r.output.find("intro: --range starts after the show's last refresh, "),
            std::string::npos)
      << r.output;
  EXPECT_FALSE(fs::exists(frames));
}

TEST_F(CliTest, SongStreamsToStandardOutput) {
  const Result r = RunIntro("--export-song -");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.output, ReadFile(fs::path(INTRO_SOURCE_DIR) / "assets" / "song.s3m"));
}

TEST_F(CliTest, HelpFitsOneScreenAndDescribesEveryOption) {
  const Result help = RunIntro("--help");
  ASSERT_EQ(help.code, 0);
  const std::string& text = help.output;
  EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 24) << text;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    EXPECT_LE(end - at, 80u) << text.substr(at, end - at);
  }
  // Every option of the command line is there, most with a line of their own, and
  // the program knows each one the help names.
  for (const intro::host::OptionRow& row : intro::host::kOptionRows) {
    const std::string name = row.name;
    if (row.help != nullptr) {
      EXPECT_NE(text.find("\n  " + name + " "), std::string::npos) << name;
    } else {
      EXPECT_NE(text.find(name), std::string::npos) << name;
    }
  }
  for (size_t at = 0; (at = text.find("--", at)) != std::string::npos;) {
    const size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2);
    const std::string option = text.substr(at, end - at);
    at = end;
    EXPECT_EQ(RunIntro(option + " ''").output.find("unknown option " + option + "\n"),
              std::string::npos)
        << option;
  }
  for (const char* needle :
       {"Esc", "F11", "Alt+Enter", "F12", "ULTRASND", "220,1,1,5,5", "opening", "first-object",
        "second-object", "swinging", "credits", "necessity", "connecting-people", "130"}) {
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  }
  // Every default, where an option has one.
  for (const char* needle :
       {"960x720 window", "sharp (default)", "the display's rate", "default: asked",
        "high (default)", "default 70; --record 60", "default 48000", "default 1600x1200",
        "default: all", "default 220,1,1,5,5"}) {
    EXPECT_NE(text.find(needle), std::string::npos) << needle;
  }
}

TEST_F(CliTest, UnwritableFramesDirectoryIsOneLineAndExitCode1) {
  const fs::path blocked = dir_ / "file";
  std::ofstream(blocked) << "x";
  const Result r = RunIntro("--frames " + (blocked / "sub").string() + " --answer n");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("cannot write frames"), std::string::npos) << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
}

TEST_F(CliTest, FramesRunsAreByteIdenticalAndStartWithTheBlackWait) {
  const std::string args = " --answer n --scancodes 4000:01 --range 0:400";
  ASSERT_EQ(RunIntro("--frames " + (dir_ / "a").string() + args).code, 0);
  ASSERT_EQ(RunIntro("--frames " + (dir_ / "b").string() + args).code, 0);
  int files = 0;
  for (const auto& entry : fs::directory_iterator(dir_ / "a")) {
    const fs::path other = dir_ / "b" / entry.path().filename();
    ASSERT_TRUE(fs::exists(other)) << other;
    ASSERT_EQ(ReadFile(entry.path()), ReadFile(other)) << entry.path().filename();
    ++files;
  }
  EXPECT_GT(files, 200);
  const std::string csv = ReadFile(dir_ / "a" / "frames.csv");
  EXPECT_EQ(csv.rfind("index,ms,layout,scene\n0,14.285,13h,\n", 0), 0u) << csv.substr(0, 80);
  EXPECT_NE(csv.find(",13h,opening\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "a" / "000000.png"));
}

TEST_F(CliTest, ConfigurationWithoutUsableCardPlaysSilentlyAndSaysWhy) {
  for (const char* value : {"0,1,1,5,5", "220,1,1,4,5", "220,1,1,5"}) {
    const Result r =
        RunIntro("--frames " + (dir_ / "f").string() + " --answer y --scancodes 0:01 --range 0:0",
                 std::string("ULTRASND=") + value);
    EXPECT_EQ(r.code, 0) << value;
    EXPECT_NE(r.output.find("intro: "), std::string::npos) << value << ": " << r.output;
  }
}

TEST_F(CliTest, WavHoldsTheCardOutputAt48kHz) {
  const fs::path wav = dir_ / "out.wav";
  ASSERT_EQ(RunIntro("--wav " + wav.string() + " --scancodes 6000:01").code, 0);
  const std::string bytes = ReadFile(wav);
  ASSERT_GT(bytes.size(), 44u + 4 * 48000 * 5);
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  uint32_t rate = 0;
  std::memcpy(&rate, bytes.data() + 24, 4);
  EXPECT_EQ(rate, 48000u);
  uint32_t data = 0;
  std::memcpy(&data, bytes.data() + 40, 4);
  EXPECT_EQ(data, bytes.size() - 44);
}

TEST_F(CliTest, WavAtAnyRateLastsTheSameTimeToTheFrame) {
  // Esc at 3 s ends the show early, at the same machine time whatever the rate.
  const auto wav_at = [&](int rate, const std::string& name) {
    const fs::path wav = dir_ / name;
    EXPECT_EQ(RunIntro("--wav " + wav.string() + " --rate " + std::to_string(rate) +
                       " --scancodes 3000:01")
                  .code,
              0);
    return ReadFile(wav);
  };
  const std::string reference = wav_at(48000, "a.wav");
  ASSERT_GT(reference.size(), 44u + 4 * 48000 * 3);
  EXPECT_EQ(wav_at(48000, "b.wav"), reference);  // the same bytes on every run
  for (int r : {8000, 22050, 44100, 96000, 192000}) {
    const std::string bytes = wav_at(r, std::to_string(r) + ".wav");
    ASSERT_GT(bytes.size(), 44u) << r;
    uint32_t rate = 0, bytes_per_second = 0;
    std::memcpy(&rate, bytes.data() + 24, 4);
    std::memcpy(&bytes_per_second, bytes.data() + 28, 4);
    EXPECT_EQ(rate, static_cast<uint32_t>(r));
    EXPECT_EQ(bytes_per_second, static_cast<uint32_t>(r) * 4);
    const double frames = static_cast<double>(bytes.size() - 44) / 4;
    EXPECT_NEAR(frames, static_cast<double>(reference.size() - 44) / 4 * r / 48000, 2.0) << r;
  }
}

TEST_F(CliTest, NoDisplayIsOneLinePointingAtFrames) {
  const Result r = RunIntro("--answer n", "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_NE(r.output.find("no display"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("--frames"), std::string::npos) << r.output;
}

TEST_F(CliTest, LiveShowWithoutAudioDeviceSaysSoAndEndsBySignal) {
  // The dummy window driver asked for by name; an audio driver that does not exist.
  const Result r = RunIntro("--answer y",
                            "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=none timeout "
                            "--preserve-status -s INT 10");
  EXPECT_EQ(r.code, 130) << r.output;
  EXPECT_NE(r.output.find("no sound output"), std::string::npos) << r.output;
}

TEST_F(CliTest, ExportSongWritesTheBuiltInSongByteForByte) {
  const fs::path song = dir_ / "song.s3m";
  ASSERT_EQ(RunIntro("--export-song " + song.string()).code, 0);
  EXPECT_EQ(ReadFile(song), ReadFile(fs::path(INTRO_SOURCE_DIR) / "assets" / "song.s3m"));
  EXPECT_EQ(RunIntro("--export-song " + (dir_ / "no" / "song.s3m").string()).code, 1);
}

TEST_F(CliTest, WriteErrorsSayWhy) {
  const fs::path file = dir_ / "file";
  std::ofstream(file) << "x";
  const std::string below = (file / "x").string();
  for (const std::string& args :
       {"--export-song " + below, "--wav " + below, "--frames " + below + " --answer n",
        std::string("--export-song /dev/full")}) {
    const Result r = RunIntro(args);
    EXPECT_EQ(r.code, 1) << args;
    const bool why = r.output.find(": Not a directory\n") != std::string::npos ||
                     r.output.find(": No space left on device\n") != std::string::npos;
    EXPECT_TRUE(why) << args << ": " << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
}

TEST_F(CliTest, HelpAndVersionSayWhenTheyCannotBeWritten) {
  for (const std::string option : {"--help", "--version"}) {
    // Standard error to the pipe read here, standard output to a full disk.
    const std::string command = INTRO_BINARY " " + option + " 2>&1 >/dev/full </dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << option << ": " << status;
    EXPECT_EQ(output, "intro: cannot write standard output: No space left on device\n") << option;
  }
}

// What the user typed comes back quoted where it is not plain text, its line ends and
// other control characters escaped: every message stays one line that shows the value.
TEST_F(CliTest, ValuesInMessagesAreQuotedOnOneLine) {
  const struct {
    std::string args;
    std::string first_line;
  } cases[] = {
      {"''", "intro: unknown option ''\n"},
      {"\"$(printf -- '--a\\nb')\"", "intro: unknown option '--a\\nb'\n"},
      {"--export-song \"$(printf 'no/a\\nb.s3m')\"",
       "intro: cannot write 'no/a\\nb.s3m': No such file or directory\n"},
      {"--wav 'no/a b.wav'", "intro: cannot write 'no/a b.wav': No such file or directory\n"},
      {"--wav \"$(printf 'no/it\\047s\\033.wav')\"",
       "intro: cannot write 'no/it\\'s\\x1b.wav': No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const Result r = RunIntro(c.args, "cd " + dir_.string() + " &&");
    EXPECT_EQ(r.output.substr(0, r.output.find('\n') + 1), c.first_line) << c.args;
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST(Quoted, PlainTextStandsAndAnythingElseIsQuotedAndEscaped) {
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {
      {"a.wav", "a.wav"},
      {"out/f-1_2+3,4:5=6@7~8%9^", "out/f-1_2+3,4:5=6@7~8%9^"},
      {"\u00e9t\u00e9.wav", "\u00e9t\u00e9.wav"},  // UTF-8 text
      {"", "''"},
      {"a b", "'a b'"},
      {"a\nb\tc", "'a\\nb\\tc'"},
      {"it's", "'it\\'s'"},
      {"back\\slash", "'back\\\\slash'"},
      {"\x1b[31mred", "'\\x1b[31mred'"},
      {"del\x7f", "'del\\x7f'"},
  };
  for (const auto& c : cases) EXPECT_EQ(intro::host::Quoted(c.value), c.shown) << c.value;
}

TEST(Cp437, BytesBecomeUtf8) {
  EXPECT_EQ(intro::host::Cp437ToUtf8('G'), "G");
  EXPECT_EQ(intro::host::Cp437ToUtf8(0xFF), "\u00A0");
  EXPECT_EQ(intro::host::Cp437ToUtf8(0x82), "\u00E9");
  EXPECT_EQ(intro::host::Cp437ToUtf8(0xDB), "\u2588");
}

}  // namespace
