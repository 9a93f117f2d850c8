#include "mainwindow.h"
#include "settings/engine_host.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trelvane"));

    if (!EngineHost::EnsureLoaded()) {
        QMessageBox::warning(nullptr, QStringLiteral("Trelvane"),
                             QString::fromLatin1(trelvane::kReinstallMessage), QMessageBox::Ok);
        return 1;
    }

    TForm1 window;
    window.show();
    return app.exec();
}
