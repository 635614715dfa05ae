// plenart-cli's command line: the usage text, the commands, the option table
// and the parser that turns the arguments into one run's settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/file_commands.h"

namespace plenart::cli {

extern const char kUsage[];

// One command's usage, as `plenart-cli COMMAND --help` prints it; "" for a
// name that is no command.
std::string CommandUsage(const std::string& command);

// The command whose help the arguments ask for (`COMMAND --help`, `COMMAND
// -h`, `help COMMAND`), "" for the whole usage (`help` alone), or nullopt
// when they ask for none. *why gets a usage error (`help NOTHING`).
std::optional<std::string> HelpAsked(const std::vector<std::string>& args, std::string* why);

enum class CliCommand { Info, Normalize, Compress };

constexpr double kDefaultLevel = 0.1;  // the window's "Adjust to 0.0dB"
constexpr double kMinLevel = -90.0;
constexpr double kMaxLevel = 0.3;
constexpr unsigned kMaxJobs = 1024;

struct Settings {
    CliCommand command = CliCommand::Info;
    double level = kDefaultLevel;
    ProcessOptions options;
    bool json = false;
    bool infoLoudness = false;
    bool ceilingGiven = false;
    bool album = false;
    std::string outputDir;
    bool overwrite = false;
    unsigned jobs = 0;  // 0: one per processor
    std::vector<std::string> files;
    // Where the files come from besides the arguments, and what the output
    // leaves out.
    bool recursive = false;
    bool oneFileSystem = false;
    std::optional<std::string> filesFrom;  // "-": standard input
    bool nullSeparated = false;
    bool quiet = false;
    bool summary = false;  // also when standard error is no terminal
    bool levelGiven = false;
};

// The usage error, or "" when the arguments (the command first, as after
// the program's name) make a run; settings then hold it.
std::string ParseArguments(const std::vector<std::string>& args, Settings& settings);

}  // namespace plenart::cli
