#include "core_text.h"

#include <QCoreApplication>

#include <vector>

#include "text/texts.h"

namespace {

// Messages and reasons stand inside rows and other messages, and are
// translated there too; a file's name never is, even one that reads as a
// row.
bool Nested(const std::string& arg) {
    plenart::TextId id{};
    std::vector<std::string> args;
    return plenart::ReadBack(arg, &id, &args) && id >= plenart::TextId::ErrorOpen;
}

}  // namespace

QString CoreText(const std::string& text) {
    plenart::TextId id{};
    std::vector<std::string> args;
    if (!plenart::ReadBack(text, &id, &args)) return QString::fromStdString(text);
    size_t count = 0;
    const plenart::TextEntry* all = plenart::TextCatalogue(&count);
    const QString pattern = QCoreApplication::translate("CoreText", all[static_cast<size_t>(id)].english);
    // In one pass, so that an argument holding "%2" stays as it is.
    QString out;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        const int n = i + 1 < pattern.size() && c == u'%' ? pattern[i + 1].digitValue() - 1 : -1;
        if (n >= 0 && static_cast<size_t>(n) < args.size()) {
            const std::string& arg = args[static_cast<size_t>(n)];
            out += Nested(arg) ? CoreText(arg) : QString::fromStdString(arg);
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}
