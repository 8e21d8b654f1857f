#include "host/terminal.h"

#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace intro::host {
namespace {

volatile std::sig_atomic_t pending_signal = 0;
timespec first_signal{};  // written only by the handler, before pending_signal is read
bool saved_valid = false;
termios saved_termios;

// The first signal asks the show to end through its Esc path; a second one, for a
// show that does not end, ends the process at once with the terminal restored.
void OnSignal(int signal_number) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (pending_signal == 0) {
    pending_signal = signal_number;
    first_signal = now;
    return;
  }
  // One keypress can arrive twice (to the process and to its group): only a signal
  // a second or more after the first counts as the user asking again.
  const double since = static_cast<double>(now.tv_sec - first_signal.tv_sec) +
                       (now.tv_nsec - first_signal.tv_nsec) * 1e-9;
  if (since < 1.0) return;
  if (saved_valid) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Code page 437, bytes 80h..FFh.
constexpr const char* kUpperHalf[128] = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å",
    "É", "æ", "Æ", "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ",
    "á", "í", "ó", "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»",
    "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝", "╜", "╛", "┐",
    "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠", "═", "╬", "╧",
    "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐", "▀",
    "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩",
    "≡", "±", "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", "\u00A0"};

}  // namespace

std::string Cp437ToUtf8(unsigned char c) {
  if (c >= 0x80) return kUpperHalf[c - 0x80];
  return std::string(1, static_cast<char>(c));
}

TerminalConsole::TerminalConsole(char answer) : answer_(answer) {}

TerminalConsole::~TerminalConsole() { EndLine(); }

void TerminalConsole::WriteByte(uint8_t c) {
  const std::string text = Cp437ToUtf8(c);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  line_open_ = c != '\n';
}

uint8_t TerminalConsole::ReadKey() {
  if (answer_ != 0) return static_cast<uint8_t>(answer_);
  unsigned char c = 0;
  if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
    saved_valid = true;
    termios raw = saved_termios;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    if (read(STDIN_FILENO, &c, 1) != 1) c = 0;
    tcflush(STDIN_FILENO, TCIFLUSH);  // the rest of a multi-byte key stays out of the shell
    RestoreTerminal();
  } else if (read(STDIN_FILENO, &c, 1) != 1) {
    c = 0;  // end of input: no
  }
  return c;
}

void TerminalConsole::Problem(const std::string& line) {
  EndLine();
  std::fprintf(stderr, "intro: %s\n", line.c_str());
}

void TerminalConsole::EndLine() {
  if (line_open_) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
    line_open_ = false;
  }
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking key read returns
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int PendingSignal() { return pending_signal; }

void ExitBySignal(int signal_number) {
  RestoreTerminal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);
}

void RestoreTerminal() {
  if (saved_valid) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    saved_valid = false;
  }
}

}  // namespace intro::host
