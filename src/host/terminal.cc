#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace intro::host {
namespace {

volatile std::sig_atomic_t pending_signal = 0;
// Written to by the handler, on whichever thread it runs: wakes a key read that was
// about to start when the signal came.
int signal_pipe[2] = {-1, -1};
timespec first_signal{};  // written only by the handler, before pending_signal is read
bool saved_valid = false;
termios saved_termios;
bool line_open = false;  // the console's last byte on stdout was not a line end

void EndOpenLine() {
  if (line_open) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
    line_open = false;
  }
}

// The first signal asks the show to end through its Esc path; a second one, for a
// show that does not end, ends the process at once with the terminal restored.
void OnSignal(int signal_number) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (pending_signal == 0) {
    pending_signal = signal_number;
    first_signal = now;
    if (signal_pipe[1] >= 0) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t ignored = write(signal_pipe[1], &byte, 1);
    }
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

// One byte of standard input, or -1 when a signal to end came first.
ssize_t ReadOneByte(unsigned char* c) {
  pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {signal_pipe[0], POLLIN, 0}};
  while (PendingSignal() == 0) {
    const int ready = poll(waits, signal_pipe[0] >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno != EINTR) return -1;
    if (ready > 0 && waits[0].revents != 0) return read(STDIN_FILENO, c, 1);
  }
  return -1;
}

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
  line_open = c != '\n';
}

uint8_t TerminalConsole::ReadKey() {
  if (answer_ != 0) return static_cast<uint8_t>(answer_);
  unsigned char c = 0;
  ssize_t got = 0;
  if (PendingSignal() == 0) {
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
      saved_valid = true;
      termios raw = saved_termios;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      got = ReadOneByte(&c);
      tcflush(STDIN_FILENO, TCIFLUSH);  // the rest of a multi-byte key stays out of the shell
      RestoreTerminal();
    } else {
      got = ReadOneByte(&c);
    }
  }
  // Ctrl+C or SIGTERM at the question is no answer: the program ends here, before
  // any window or sound device opens.
  if (PendingSignal() != 0) {
    EndLine();
    ExitBySignal(PendingSignal());
  }
  return got == 1 ? c : 0;  // end of input: no
}

void TerminalConsole::Problem(const std::string& line) { PrintLine(line); }

void TerminalConsole::EndLine() { EndOpenLine(); }

void PrintLine(const std::string& line) {
  EndOpenLine();
  std::fprintf(stderr, "intro: %s\n", line.c_str());
}

std::string CannotWrite(const std::string& path, int error_number) {
  return "cannot write " + path + ": " + std::strerror(error_number);
}

void InstallSignalHandlers() {
  if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    signal_pipe[0] = signal_pipe[1] = -1;
  }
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
