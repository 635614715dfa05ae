/*
 * Writes everything the command prints while it runs through one Display, whose mutex orders the
 * writes of all jobs. Lasting messages and the one replaceable status line go to standard error,
 * and rows go to standard output. Each write first erases a status line that is drawn, so a row or
 * message never follows half a status. FileListener turns one file's notices, status and progress
 * into these writes, escaping text that may name a file; Report prints a file's cause, then its
 * row.
 */
#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "cli/stop_signal.h"

namespace plenart::cli {

void Display::message(const std::string& line) {
    std::lock_guard<std::mutex> hold(mutex_);
    clear();
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void Display::transient(std::string line) {
    if (!terminal_) return;
    // Longer than the terminal, it would wrap, and only its last part be
    // replaced.
    winsize size {};
    // On an 80-column terminal a 100-byte line is cut to 79 bytes; the two loops below then drop
    // the trailing multi-byte UTF-8 character, whole or cut, so no partial sequence is printed.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1 && line.size() >= size.ws_col) {
        line.resize(size.ws_col - 1u);
        while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) line.pop_back();
        if (!line.empty() && (static_cast<unsigned char>(line.back()) & 0x80) != 0) line.pop_back();
    }
    // The width is asked for outside the lock; only the erase and the write need it.
    std::lock_guard<std::mutex> hold(mutex_);
    clear();
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    // An empty line leaves nothing drawn, so the next clear() writes no erase.
    drawn_ = !line.empty();
}

void Display::row(const std::string& text) {
    std::lock_guard<std::mutex> hold(mutex_);
    clear();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Display::clear() {
    // The carriage return goes to column 0 and ESC[K erases to the end of the line; every caller
    // holds the mutex.
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
}

// A notice names a file, and a name may hold anything.
void FileListener::notice(const Message& text) { display_.message("plenart-cli: " + EscapeForRow(English(text))); }

bool FileListener::stopRequested() { return StopRequested(); }

void FileListener::status(const Message& text) {
    if (!detailed_) return;
    status_ = EscapeForRow(English(text));
    display_.transient(status_);
}

void FileListener::progress(uint64_t position, uint64_t maximum) {
    // A position of 0 is what Progress's constructor and reset() send, and it redraws nothing; a
    // maximum of 0 would divide by zero.
    if (!detailed_ || maximum == 0 || position == 0) return;
    // Position 512 of 1024 gives 50%: 20 '#' and 20 spaces. A percent equal to the last one shown
    // draws nothing.
    int percent = static_cast<int>(position * 100 / maximum);
    if (percent == shown_) return;
    shown_ = percent;
    constexpr int kWidth = 40;
    int filled = percent * kWidth / 100;
    char tail[16];
    std::snprintf(tail, sizeof tail, "] %3d%% ", percent);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict)
    // on "[" + a temporary string.
    std::string bar(1, '[');
    bar.append(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), ' ');
    bar += tail;
    bar += status_;
    display_.transient(bar);
}

void Report(Display& display, const FileRecord& record, bool json, bool sayCause) {
    if (sayCause && record.message)
        display.message("plenart-cli: " + EscapeForRow(record.path) + ": " + *record.message);
    display.row(json ? JsonLine(record) : EscapeForRow(record.path) + "\t" + EscapeForRow(record.row) + "\n");
}

}  // namespace plenart::cli
