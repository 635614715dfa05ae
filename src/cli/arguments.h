// plenart-cli's command line: the usage text, the commands, the option table
// and the parser that turns the arguments into one run's settings.
#pragma once

#include <string>
#include <vector>

#include "commands/file_commands.h"

namespace plenart::cli {

extern const char kUsage[];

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
};

// The usage error, or "" when the arguments (the command first, as after
// the program's name) make a run; settings then hold it.
std::string ParseArguments(const std::vector<std::string>& args, Settings& settings);

}  // namespace plenart::cli
