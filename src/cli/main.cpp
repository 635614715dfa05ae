// plenart-cli: the program's commands for scripts and servers.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/cli_output.h"
#include "cli/file_list.h"
#include "cli/info_command.h"
#include "cli/process_command.h"
#include "cli/stop_signal.h"
#include "cli/undo_command.h"

namespace {

// Exit status 2 marks a wrong command line, apart from 1, which main uses when files could not be
// listed.
int UsageError(const std::string& why) {
    // The why may quote an argument, and an argument may hold anything.
    std::fprintf(stderr, "plenart-cli: %s\nTry 'plenart-cli --help'\n", plenart::EscapeForRow(why).c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace plenart::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError("no command given");
    // Help for the whole program is recognised only as the first argument.
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::string helpWhy;
    // An empty command name prints the general usage; helpWhy set without a result is a usage
    // error.
    if (const std::optional<std::string> help = HelpAsked(args, &helpWhy)) {
        std::fputs(help->empty() ? kUsage : CommandUsage(*help).c_str(), stdout);
        return 0;
    }
    if (!helpWhy.empty()) return UsageError(helpWhy);
    if (args[0] == "--version") {
        std::printf("plenart-cli %s\n", PLENART_VERSION);
        return 0;
    }
    // undo takes its own arguments, so it bypasses ParseArguments and ListFiles; a stop signal
    // turns its status into 128 plus the signal's number.
    if (args[0] == "undo") {
        CatchStopSignals();
        const int status = UndoCommand(args);
        if (StopSignal() == 0) return status;
        std::fprintf(stderr, "plenart-cli: stopped by %s\n", SignalName(StopSignal()));
        return 128 + StopSignal();
    }
    Settings settings;
    if (std::string why = ParseArguments(args, settings); !why.empty()) return UsageError(why);
    const std::vector<std::string> problems = ListFiles(settings);
    // Listing problems are printed before any file is processed.
    for (const std::string& line : problems) std::fprintf(stderr, "%s\n", line.c_str());
    if (settings.files.empty()) {
        // When listing failed and left nothing to do, the status is 1 rather than a usage error.
        if (!problems.empty()) return 1;
        return UsageError("no file given");
    }
    // 2 stays only if the switch meets no command.
    int status = 2;
    switch (settings.command) {
        case CliCommand::Info: status = Info(settings); break;
        case CliCommand::Normalize:
        case CliCommand::Compress: status = ProcessFiles(settings); break;
    }
    // Unreadable folders or lists turn a status of 0 into 1 and leave any other status as it is.
    return status == 0 && !problems.empty() ? 1 : status;
}
