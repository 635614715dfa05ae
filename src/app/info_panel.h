// The group of information fields: the path of the file in process or
// selected, then its sample rate, resolution, channels, byte rate and size.
#pragma once

#include <QGroupBox>

class InfoField;

class InfoPanel : public QGroupBox {
    Q_OBJECT

public:
    // What the fields show, each text as given.
    struct Texts {
        QString path, sampleRate, resolution, channels, byteRate, dataSize;
        bool unusualResolution = false;  // shown in red
    };

    explicit InfoPanel(QWidget* parent = nullptr);

    void show(const Texts& texts);
    // A file whose header cannot be read: its path, and nothing of an
    // earlier file.
    void showPathOnly(const QString& path);
    void clear();

private:
    InfoField* pathField_;
    InfoField* sampleRateField_;
    InfoField* resolutionField_;
    InfoField* channelsField_;
    InfoField* byteRateField_;
    InfoField* dataSizeField_;
};
