// The command line of the port: the options, one table row each, and the run they
// select (live window, files in virtual time, recording, song export), each given its
// own options.
#ifndef INTRO_HOST_COMMAND_LINE_H_
#define INTRO_HOST_COMMAND_LINE_H_

#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/virtual_host.h"

namespace intro::host {

// One option. `apply` stores the value (nullptr for a flag) and returns an error
// message, empty when the value is accepted; `check` tests the option against the
// whole command line once every option is read, and returns an error message or "";
// `sink`, for an output of a run in virtual time, makes that output.
struct OptionRow {
  const char* name;   // "--fps"
  const char* alias;  // "-h", or nullptr
  const char* value;  // placeholder of the value ("N"), nullptr for a flag
  std::string (*apply)(const char* value, Options* options);
  std::string (*check)(const Options& options);  // nullptr: no condition
  const char* help;  // its line in --help; nullptr for those the synopsis names
  std::unique_ptr<Sink> (*sink)(const Options& options) = nullptr;
};
extern const std::vector<OptionRow> kOptionRows;

// Parses argv; on error returns false with a message.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error);
int RunFrontEnd(int argc, char** argv);

// The synopsis shown after a mistake on the command line.
std::string Usage();
// The full --help: synopsis, one line per option, keys, environment, scenes and exit
// codes; at most 24 lines of at most 80 columns.
std::string HelpText();

}  // namespace intro::host

#endif  // INTRO_HOST_COMMAND_LINE_H_
