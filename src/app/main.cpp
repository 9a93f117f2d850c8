#include "mainwindow.h"
#include "settings/engine_host.h"
#include "widgets/ui/skinmessage.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trelvane"));

    if (!EngineHost::EnsureLoaded()) {
        SkinMessage(nullptr, QString::fromLatin1(trelvane::kReinstallMessage), MsgKind::Warning);
        return 1;
    }

    TForm1 window;
    window.show();
    return app.exec();
}
