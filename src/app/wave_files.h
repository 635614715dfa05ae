// The files that a drop or the command line names.
#pragma once

#include <QStringList>

// The .wav files among these local paths, as a drop loads them: files as
// given, folders as their .wav files sorted by name; anything else is left
// out.
QStringList WaveFilesIn(const QStringList& paths);
