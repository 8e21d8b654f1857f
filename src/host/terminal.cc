#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace intro::host {
namespace {

// The only state the main flow shares with the handlers: the first signal's number.
volatile std::sig_atomic_t pending_signal = 0;
// Written to by the handler, on whichever thread it runs: wakes a key read that was
// about to start when the signal came.
int signal_pipe[2] = {-1, -1};
// The registered partial names, fixed-size so a signal handler can walk them.
constexpr int kSlots = 16;
char registered[kSlots][PATH_MAX];

class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

 private:
  sigset_t old_;
};

bool line_open = false;  // the console's last byte on stdout was not a line end
bool stdout_was_closed = false;

void EndOpenLine() {
  if (line_open) {
    std::fputc('\n', stdout);
    std::fflush(stdout);
    line_open = false;
  }
}
// Handler-only: the handlers run with every signal blocked, so they never nest.
timespec first_signal{};
// The terminal as it was before a raw key read; written with signals blocked, and
// read by a handler only while `saved_valid` is set.
std::atomic<bool> saved_valid{false};
termios saved_termios;
static_assert(std::atomic<bool>::is_always_lock_free);

void RestoreTerminalNow() {
  if (saved_valid.load()) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

// Ends the process by `signal_number` at once: the terminal restored, partial files
// removed (what a signal handler can do; a later run removes any folders).
void DieBy(int signal_number) {
  RestoreTerminalNow();
  RemoveRegisteredPartials();
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

// The first signal asks the show to end through its Esc path; a second one, for a
// show that does not end, ends the process at once.
void OnSignal(int signal_number) {
  const int saved_errno = errno;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (pending_signal == 0) {
    first_signal = now;
    pending_signal = signal_number;
    if (signal_pipe[1] >= 0) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t ignored = write(signal_pipe[1], &byte, 1);
    }
    errno = saved_errno;
    return;
  }
  // One keypress can arrive twice (to the process and to its group): only a signal
  // a second or more after the first counts as the user asking again.
  const double since = static_cast<double>(now.tv_sec - first_signal.tv_sec) +
                       (now.tv_nsec - first_signal.tv_nsec) * 1e-9;
  if (since >= 1.0) DieBy(signal_number);
  errno = saved_errno;
}

// SIGQUIT asks for an end at once.
void OnQuit(int signal_number) { DieBy(signal_number); }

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

TerminalConsole::TerminalConsole(char answer, std::function<void()> before_ending)
    : answer_(answer), before_ending_(std::move(before_ending)) {}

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
  termios original;
  if (PendingSignal() != 0) {
    got = -1;
  } else if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &original) == 0) {
    {
      sigset_t all, old;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, &old);
      saved_termios = original;
      saved_valid.store(true);
      pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    termios raw = original;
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
  // Ctrl+C or SIGTERM at the question is no answer: the program ends here, before
  // any window or sound device opens.
  if (PendingSignal() != 0) {
    EndLine();
    if (before_ending_) before_ending_();
    ExitBySignal(PendingSignal());
  }
  return got == 1 ? c : 0;  // end of input: no
}

void TerminalConsole::Problem(const std::string& line) { PrintLine(line); }

void TerminalConsole::EndLine() { EndOpenLine(); }

std::string Quoted(const std::string& value) {
  constexpr char kPlain[] = "+,-./:=@_~%^";
  bool plain = !value.empty();
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    plain &= (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             u >= 0x80 || (c != 0 && std::strchr(kPlain, c) != nullptr);
  }
  if (plain) return value;
  std::string out = "'";
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\'' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "'";
}

void PrintLine(const std::string& line) {
  EndOpenLine();
  std::fprintf(stderr, "intro: %s\n", line.c_str());
}

void PrepareProcess() {
  // A closed standard descriptor would be handed to the first file opened, and the
  // prompt or a message would land inside that file.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (fd == STDOUT_FILENO) stdout_was_closed = true;
      const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
  // Write failures come back as errors to the writer: a reader that went away or a
  // file-size limit ends the run with a line, not by a signal.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void InstallSignalHandlers() {
  if (signal_pipe[0] < 0 && pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    signal_pipe[0] = signal_pipe[1] = -1;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking key read returns
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
  action.sa_handler = OnQuit;
  sigaction(SIGQUIT, &action, nullptr);
}

int PendingSignal() { return pending_signal; }

bool StandardOutputWasClosed() { return stdout_was_closed; }

int SayStandardOutputClosed() {
  PrintLine("cannot write standard output: it is closed");
  return 1;
}

int RegisterPartial(const std::string& partial) {
  if (partial.size() >= sizeof registered[0]) return -1;
  SignalsBlocked blocked;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (registered[slot][0] == 0) {
      std::memcpy(registered[slot], partial.c_str(), partial.size() + 1);
      return slot;
    }
  }
  return -1;
}

void UnregisterPartial(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  SignalsBlocked blocked;
  registered[slot][0] = 0;
}

void RemoveRegisteredPartials() {
  for (char* slot : registered) {
    if (slot[0] != 0) unlink(slot);
  }
}

void ExitBySignal(int signal_number) {
  RemoveRegisteredPartials();
  RestoreTerminal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
  std::_Exit(128 + signal_number);
}

void StopIfSignalled() {
  if (PendingSignal() != 0) throw EndedBySignal{PendingSignal()};
}

void RestoreTerminal() {
  if (saved_valid.load()) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    saved_valid.store(false);
  }
}

}  // namespace intro::host
