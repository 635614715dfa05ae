/*
 * Builds a group box with the path field on top and, below it, a row of five captioned fields laid
 * out in a grid. show copies every text of a Texts into its field and sets the resolution warning.
 * showPathOnly passes a default Texts holding just the path, so every other field empties and the
 * warning goes off. clear empties the texts but leaves the hints and the warning as they are.
 */
#include "info_panel.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "widgets/info_field.h"

namespace {

// Every field gets an object name to be found by, its hint, and a fixed height of 17 pixels.
InfoField* Field(QWidget* parent, const char* name, const QString& hint) {
    auto* field = new InfoField(parent);
    field->setObjectName(QString::fromLatin1(name));
    field->setToolTip(hint);
    field->setFixedHeight(17);
    return field;
}

}  // namespace

InfoPanel::InfoPanel(QWidget* parent)
    : QGroupBox(parent),
      pathField_(Field(this, "pathField", {})),
      sampleRateField_(Field(this, "sampleRateField", tr("Audio SampleRate"))),
      resolutionField_(Field(this, "resolutionField", tr("Bits per sample"))),
      channelsField_(Field(this, "channelsField", tr("Channels"))),
      byteRateField_(Field(this, "byteRateField", tr("Wave Rate"))),
      dataSizeField_(Field(this, "dataSizeField", tr("Audio data size in KB"))) {
    auto* column = new QVBoxLayout(this);
    // Margins of 13, 14, 21 and 13 pixels for left, top, right and bottom, with no spacing between
    // items except the 15 pixels added under the path.
    column->setContentsMargins(13, 14, 21, 13);
    column->setSpacing(0);
    column->addWidget(pathField_);
    column->addSpacing(15);

    // Labels over their fields, the fields side by side sharing their
    // borders; the columns share the width as the fields' default widths do.
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(3);
    // The share values are stretch factors that sum to 417, so the sample rate column gets about
    // 72/417, roughly 17%, of the width the grid gives out.
    struct Column { const char* label; QString caption; InfoField* field; int share; };
    const Column columns[] = {
        {"sampleRateLabel", tr("SampleRate:"), sampleRateField_, 72},
        {"resolutionLabel", tr("Resolution:"), resolutionField_, 72},
        {"channelsLabel", tr("Wave Mode:"), channelsField_, 80},
        {"byteRateLabel", tr("Bytes per second:"), byteRateField_, 96},
        {"dataSizeLabel", tr("Audio DataBytes:"), dataSizeField_, 97},
    };
    int at = 0;
    for (const Column& c : columns) {
        auto* label = new QLabel(c.caption, this);
        label->setObjectName(QString::fromLatin1(c.label));
        // Plain text, so a translated caption is never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setFixedHeight(13);
        grid->addWidget(label, 0, at);
        grid->addWidget(c.field, 1, at);
        grid->setColumnStretch(at, c.share);
        // True only for the last column's field, dataSizeField_; every other field gets false.
        c.field->setRightEdge(c.field == dataSizeField_);
        ++at;
    }
    column->addLayout(grid);
    column->addStretch();
}

void InfoPanel::show(const Texts& t) {
    pathField_->setText(t.path);
    // The path's hint carries the same text as the field.
    pathField_->setToolTip(t.path);
    sampleRateField_->setText(t.sampleRate);
    resolutionField_->setText(t.resolution);
    // Only the resolution field takes a warning, and show sets it every time, so a later normal
    // file turns it off.
    resolutionField_->setWarning(t.unusualResolution);
    channelsField_->setText(t.channels);
    byteRateField_->setText(t.byteRate);
    dataSizeField_->setText(t.dataSize);
}

void InfoPanel::showPathOnly(const QString& path) {
    // A default Texts holds empty strings and no warning, so the other fields lose an earlier
    // file's values.
    Texts texts;
    texts.path = path;
    show(texts);
}

void InfoPanel::clear() {
    // The hint of the path and the colour of the resolution stay until a
    // file replaces them.
    for (InfoField* f : {pathField_, sampleRateField_, resolutionField_, channelsField_,
                         byteRateField_, dataSizeField_})
        f->clear();
}
