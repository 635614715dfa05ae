// plenart-cli: the program's commands for scripts and servers.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/info_command.h"
#include "cli/process_command.h"
#include "cli/stop_signal.h"
#include "cli/undo_command.h"

namespace {

int UsageError(const std::string& why) {
    std::fprintf(stderr, "plenart-cli: %s\nTry 'plenart-cli --help'\n", why.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace plenart::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError("no command given");
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args[0] == "--version") {
        std::printf("plenart-cli %s\n", PLENART_VERSION);
        return 0;
    }
    if (args[0] == "undo") {
        CatchStopSignals();
        const int status = UndoCommand(args);
        if (StopSignal() == 0) return status;
        std::fprintf(stderr, "plenart-cli: stopped by %s\n", SignalName(StopSignal()));
        return 128 + StopSignal();
    }
    Settings settings;
    if (std::string why = ParseArguments(args, settings); !why.empty()) return UsageError(why);
    switch (settings.command) {
        case CliCommand::Info: return Info(settings);
        case CliCommand::Normalize:
        case CliCommand::Compress: return ProcessFiles(settings);
    }
    return 2;
}
