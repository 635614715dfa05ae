/*
 * Renders a core message for the window. Its English pattern is looked up in the installed
 * translations, then each %1 to %9 is replaced by its argument, and nested messages are rendered
 * the same way.
 */
#include "core_text.h"

#include <QCoreApplication>

QString CoreText(const plenart::Message& message) {
    if (message.empty()) return {};
    const QString pattern = QCoreApplication::translate("CoreText", plenart::English(message.id()));
    const std::vector<plenart::MessageArg>& args = message.args();
    // In one pass, so that an argument holding "%2" stays as it is.
    QString out;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // Only one digit is read after '%'. With two arguments, "%2" takes the second, "%3" and
        // "%0" stay as written, and "%12" gives the first argument followed by "2".
        const int n = i + 1 < pattern.size() && c == u'%' ? pattern[i + 1].digitValue() - 1 : -1;
        if (n >= 0 && static_cast<size_t>(n) < args.size()) {
            const plenart::MessageArg& arg = args[static_cast<size_t>(n)];
            out += arg.nested() ? CoreText(arg.message()) : QString::fromStdString(arg.text());
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}
