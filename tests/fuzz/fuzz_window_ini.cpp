// "Window.ini" as the main window reads it, on any bytes: its column state given to a list's
// header and its geometry to a main window. Never crashes; the header keeps the list's columns
// whatever the file says.
#include "app/windowstate.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QMainWindow>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void Fail(const char *what)
{
    std::fprintf(stderr, "fuzz_window_ini: %s\n", what);
    std::abort();
}

struct Widgets
{
    int argc = 1;
    char name[16] = "fuzz_window_ini";
    char *argv[2] = { name, nullptr };
    std::unique_ptr<QApplication> app;
    QTemporaryDir dir;
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<QStandardItemModel> model;
    QTreeView *tree = nullptr;
    Widgets()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        window = std::make_unique<QMainWindow>();
        model = std::make_unique<QStandardItemModel>(0, 6);
        tree = new QTreeView(window.get());
        tree->setModel(model.get());
        window->setCentralWidget(tree);
        if (!dir.isValid())
            Fail("no temporary folder");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Widgets w;
    const QString file = w.dir.filePath(QStringLiteral("Window.ini"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            Fail("cannot write the file");
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    windowstate::Restore(file, w.tree->header(), *w.window);
    if (w.tree->header()->count() != 6)
        Fail("the header lost its columns");
    // Stored again, the state reads back as stored.
    QSettings state(file, QSettings::IniFormat);
    state.setValue(QStringLiteral("Window/Columns"), w.tree->header()->saveState());
    state.sync();
    QSettings again(file, QSettings::IniFormat);
    if (again.value(QStringLiteral("Window/Columns")).toByteArray()
        != w.tree->header()->saveState())
        Fail("the stored column state reads back otherwise");
    return 0;
}
