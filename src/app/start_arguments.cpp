/*
 * Sets up the parser and turns the window's arguments into a StartRequest. A parse error, --help
 * or --version each return at once, with no files collected.
 */
#include "start_arguments.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "wave_files.h"

StartRequest ParseStartArguments(QCommandLineParser& parser, const QStringList& arguments) {
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Normalizes or compresses PCM and float WAV files, in a window."));
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QCoreApplication::translate("main", "Wave files to load; a folder loads its .wav files."),
        QStringLiteral("[FILE|FOLDER...]"));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    StartRequest request;
    if (!parser.parse(arguments)) {
        request.action = StartRequest::Action::UsageError;
        request.error = parser.errorText();
        return request;
    }
    // Help is checked before version, so if both are given the request is Help.
    if (parser.isSet(help)) {
        request.action = StartRequest::Action::Help;
        return request;
    }
    if (parser.isSet(version)) {
        request.action = StartRequest::Action::Version;
        return request;
    }
    for (const QString& argument : parser.positionalArguments()) {
        // An empty argument names no file (it would name the current folder).
        if (argument.isEmpty()) continue;
        // Relative arguments are resolved against the current folder and cleanPath removes "." and
        // "..", e.g. "sub/../a.wav" from /home/u gives /home/u/a.wav.
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(argument));
        // A folder is expanded by WaveFilesIn; any other path is kept as given, even one that does
        // not exist.
        if (QFileInfo(path).isDir()) request.files << WaveFilesIn({path});
        else request.files << path;
    }
    return request;
}
