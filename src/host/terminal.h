// The text console on the host terminal: CP437 output, one raw key, problem lines,
// and the signals that end the show through its own Esc path, with the partial files
// they remove.
#ifndef INTRO_HOST_TERMINAL_H_
#define INTRO_HOST_TERMINAL_H_

#include <functional>
#include <string>

#include "machine/host_interface.h"

namespace intro::host {

// UTF-8 for one code-page-437 byte (FFh is a no-break space).
std::string Cp437ToUtf8(unsigned char c);

class TerminalConsole final : public machine::Console {
 public:
  // `answer`: 0 to read a key, otherwise the character to answer with. A signal at
  // the question ends the process there, after `before_ending` (e.g. dropping the
  // run's partial outputs).
  explicit TerminalConsole(char answer, std::function<void()> before_ending = nullptr);
  ~TerminalConsole() override;
  void WriteByte(uint8_t c) override;
  uint8_t ReadKey() override;
  void Problem(const std::string& line) override;
  // Ends an open prompt line so later output starts on a line of its own.
  void EndLine();

 private:
  char answer_;
  std::function<void()> before_ending_;
};

// Writes "intro: <line>" to stderr on a line of its own (problems and notes): a prompt
// left open on the terminal is ended first, so the two never share a line.
void PrintLine(const std::string& line);

// A value from outside (a path, an argument) as a message shows it: as it stands when
// it is plain text, otherwise in single quotes with control characters, quotes and
// backslashes escaped ("\n", "\x1b", "\'"), so a message stays one readable line.
std::string Quoted(const std::string& value);

// Before anything else: descriptors 0, 1 and 2 valid (on /dev/null where closed),
// SIGPIPE and SIGXFSZ ignored.
void PrepareProcess();
// Whether standard output was closed when the process started (PrepareProcess put
// /dev/null there): an output that goes to it would be lost.
bool StandardOutputWasClosed();
// Says so in one line, for an output that would go there; returns the exit status 1.
int SayStandardOutputClosed();
// SIGINT, SIGTERM and SIGHUP: the first one makes the keyboard hold Esc; the show then
// shuts down in order and the process ends by the same signal. SIGQUIT ends it at once.
// Either way the terminal is put back.
void InstallSignalHandlers();
int PendingSignal();
// Partial names the process removes when a signal ends it at once (async-signal-safe
// removal; the table is only changed with signals blocked). Each name has a slot of
// its own: -1 when the table is full (a later run removes the file then).
int RegisterPartial(const std::string& partial);
void UnregisterPartial(int slot);
void RemoveRegisteredPartials();  // async-signal-safe

// Ends the process by `signal_number`: registered partial files removed, the terminal
// put back.
[[noreturn]] void ExitBySignal(int signal_number);

// Thrown to end a run that a signal cut short: the scopes it leaves drop what they
// started (partial files and folders, the encoder), and the front end then ends the
// process by that signal.
struct EndedBySignal {
  int signal_number;
};
// Throws EndedBySignal when a signal has asked the program to end.
void StopIfSignalled();
// Puts the terminal back as it was (also called on every exit path).
void RestoreTerminal();

}  // namespace intro::host

#endif  // INTRO_HOST_TERMINAL_H_
