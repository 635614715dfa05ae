// Start-up: the application titled "Plenart", its main window Form1 with the
// files the desktop passed, and the message loop until that window closes.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "start_files.h"
#include "tform1.h"

namespace {

// The last guard: an error that escapes a handler is shown, and the window
// goes on.
class PlenartApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            Report(QString::fromStdString(e.what()));
        } catch (...) {
            Report(QStringLiteral("Unexpected error"));
        }
        return false;
    }

private:
    static void Report(const QString& text) {
        try {
            QMessageBox::critical(activeWindow(), QStringLiteral("Plenart"), text);
        } catch (...) {
        }
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    PlenartApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plenart"));
    TForm1 Form1;
    Form1.setObjectName(QStringLiteral("Form1"));
    Form1.show();
    OpenStartFiles(Form1, QApplication::arguments());
    return QApplication::exec();
}
