// Start-up: the application titled "Plenart", its main window with the files
// and folders given on the command line, and the message loop until that
// window closes.
#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>

#include "main_window.h"
#include "start_arguments.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Plenart"));
    QApplication::setApplicationName(QStringLiteral("Plenart"));
    QApplication::setApplicationVersion(QStringLiteral(PLENART_VERSION));
    // Lets Wayland desktops match the window to its desktop entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.plenart.Plenart"));

    QCommandLineParser parser;
    const StartRequest request = ParseStartArguments(parser, QApplication::arguments());
    switch (request.action) {
        case StartRequest::Action::Help: parser.showHelp(0);
        case StartRequest::Action::Version: parser.showVersion();
        case StartRequest::Action::UsageError:
            std::fprintf(stderr, "plenart: %s\n\n%s", qPrintable(request.error), qPrintable(parser.helpText()));
            return 2;
        case StartRequest::Action::Open: break;
    }

    MainWindow window;
    window.show();
    if (!request.files.isEmpty()) window.openFiles(request.files);
    return QApplication::exec();
}
