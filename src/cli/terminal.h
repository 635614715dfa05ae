// What plenart-cli prints while it runs: rows on standard output, messages
// on standard error, and on a terminal one line of status and progress that
// the next line replaces.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "cli/cli_output.h"
#include "commands/listener.h"

namespace plenart::cli {

// Standard error on a terminal: one line that the next line replaces (the
// status text and progress), and lines that stay. Shared by the jobs.
class Display {
public:
    explicit Display(bool terminal) : terminal_(terminal) {}

    // A line on standard error that stays.
    void message(const std::string& line);
    // The line that the next one replaces; nothing unless on a terminal.
    void transient(std::string line);
    // A row, or a JSON line, on standard output.
    void row(const std::string& text);

private:
    void clear();
    bool terminal_;
    bool drawn_ = false;
    std::mutex mutex_;
};

// One file's listener: notices as lines on standard error, and, when only
// one file is in process, its status text and a progress bar.
class FileListener : public Listener {
public:
    FileListener(Display& display, bool detailed) : display_(display), detailed_(detailed) {}
    void notice(const Message& text) override;
    bool stopRequested() override;
    void status(const Message& text) override;
    void progress(uint64_t position, uint64_t maximum) override;

private:
    Display& display_;
    bool detailed_;
    std::string status_;
    int shown_ = -1;
};

// One file's row as text or JSON on standard output, and its cause, if any,
// on standard error.
void Report(Display& display, const FileRecord& record, bool json, bool sayCause);

}  // namespace plenart::cli
