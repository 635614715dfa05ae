// Start-up: the application titled "Plenart", its main window with the files
// and folders given on the command line, and the message loop until that
// window closes. Help and version are answered without a display.
#include <QApplication>
#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>
#include <cstdio>
#include <cstring>
#include <memory>

#include "main_window.h"
#include "start_arguments.h"

namespace {

void NameApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("Plenart"));
    QCoreApplication::setApplicationName(QStringLiteral("Plenart"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PLENART_VERSION));
}

bool AsksForHelpOrVersion(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], option) == 0) return true;
    return false;
}

// Answers help, version and usage errors; nullopt: the window is to open.
std::optional<int> Answer(QCommandLineParser& parser, const StartRequest& request) {
    switch (request.action) {
        case StartRequest::Action::Help: parser.showHelp(0);
        case StartRequest::Action::Version: parser.showVersion();
        case StartRequest::Action::UsageError:
            std::fprintf(stderr, "plenart: %s\n\n%s", qPrintable(request.error), qPrintable(parser.helpText()));
            return 2;
        case StartRequest::Action::Open: break;
    }
    return std::nullopt;
}

// The user's language, where a translation is installed: Qt's own texts
// from Qt's folder, ours as plenart_LANG.qm from a data folder's
// plenart/translations (the user's first, then the system's).
void InstallTranslations(QCoreApplication& app) {
    auto* qt = new QTranslator(&app);
    if (qt->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    const QStringList folders = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, QStringLiteral("plenart/translations"), QStandardPaths::LocateDirectory);
    for (const QString& folder : folders) {
        auto* ours = new QTranslator(&app);
        if (ours->load(QLocale(), QStringLiteral("plenart"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(ours);
            return;
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (AsksForHelpOrVersion(argc, argv)) {
        // No window will open: no display is needed, nor asked for.
        QCoreApplication app(argc, argv);
        NameApplication();
        QCommandLineParser parser;
        const StartRequest request = ParseStartArguments(parser, QCoreApplication::arguments());
        if (const std::optional<int> code = Answer(parser, request)) return *code;
    }

    QApplication app(argc, argv);
    NameApplication();
    InstallTranslations(app);
    // Lets Wayland desktops match the window to its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.plenart.Plenart"));

    QCommandLineParser parser;
    const StartRequest request = ParseStartArguments(parser, QApplication::arguments());
    if (const std::optional<int> code = Answer(parser, request)) return *code;

    MainWindow window;
    window.show();
    if (!request.files.isEmpty()) window.openFiles(request.files);
    return QApplication::exec();
}
