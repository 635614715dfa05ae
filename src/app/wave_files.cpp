/*
 * Expands paths into absolute .wav file paths, keeping the given order; a folder adds its own .wav
 * files sorted by name, without descending into subfolders.
 */
#include "wave_files.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool IsWaveFile(const QFileInfo& fi) {
    // The suffix test ignores case, so "Take.WAV" counts.
    return fi.isFile() && fi.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QStringList WaveFilesIn(const QStringList& paths) {
    QStringList files;
    for (const QString& path : paths) {
        const QFileInfo fi(path);
        if (fi.isDir()) {
            // Hidden files are included.
            const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
            for (const QFileInfo& entry : entries)
                if (IsWaveFile(entry)) files << entry.absoluteFilePath();
        } else if (IsWaveFile(fi)) {
            files << fi.absoluteFilePath();
        }
    }
    return files;
}
