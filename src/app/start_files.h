// The files that the desktop hands to the window at start ("Open with", a
// drop on the program's icon). The window has no options of its own; Qt has
// already taken its own ones out of the arguments.
#pragma once

#include <QDir>
#include <QStringList>

#include "tform1.h"

// The paths to load for the arguments (program name first): every other
// argument is a file, made absolute against the current folder as the open
// dialog would give it. A missing file is kept: its run reports it. An empty
// argument names no file (it would name the current folder).
inline QStringList StartFiles(const QStringList& arguments) {
    QStringList files;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].isEmpty())
            files << QDir::cleanPath(QDir::current().absoluteFilePath(arguments[i]));
    return files;
}

// Without files the window starts as always, with an empty list.
inline void OpenStartFiles(TForm1& form, const QStringList& arguments) {
    const QStringList files = StartFiles(arguments);
    if (!files.isEmpty()) form.LoadFiles(files);
}
