// The window's command line: files and folders to load, as the desktop
// passes them for "Open with" or a drop on the program's icon, and the usual
// --help and --version. Qt has already taken its own options out.
#pragma once

#include <QCommandLineParser>
#include <QStringList>

struct StartRequest {
    enum class Action { Open, Help, Version, UsageError };
    Action action = Action::Open;
    QStringList files;  // for Open
    QString error;      // for UsageError
};

// Sets up the parser (its help text then describes the window) and reads the
// arguments, program name first. Files are made absolute against the current
// folder as the open dialog gives them, a missing one kept (its run reports
// it); a folder stands for its .wav files, as in a drop.
StartRequest ParseStartArguments(QCommandLineParser& parser, const QStringList& arguments);
