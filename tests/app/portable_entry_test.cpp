// The portable folder's desktop entry pointed at the folder the program runs from: Exec quoted
// as the entry format wants it, the other lines and groups kept, and the file rewritten only
// when it points elsewhere.
#include "app/desktopentry.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const char kEntry[] = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=Trelvane\n"
                      "Exec=/old/place/Trelvane %F\n"
                      "TryExec=/old/place/Trelvane\n"
                      "Icon=/old/place/icons/hicolor/256x256/apps/trelvane.png\n"
                      "MimeType=video/mp4;audio/mp2;\n"
                      "\n"
                      "[Other Group]\n"
                      "Exec=/somewhere/else\n";

} // namespace

TEST(PortableEntry, ExecArgumentQuotesWhatTheFormatReserves)
{
    struct Case
    {
        const char *path, *arg;
    } cases[] = {
        { "/opt/trelvane/Trelvane", "/opt/trelvane/Trelvane" },
        { "/home/a b/Trelvane", "\"/home/a b/Trelvane\"" },
        // Inside quotes: \" \` \$ \\, then every backslash doubled by the string escapes.
        { "/x/say \"hi\"/Trelvane", "\"/x/say \\\\\"hi\\\\\"/Trelvane\"" },
        { "/x/$HOME/Trelvane", "\"/x/\\\\$HOME/Trelvane\"" },
        { "/x/back\\slash/Trelvane", "\"/x/back\\\\\\\\slash/Trelvane\"" },
        // "%" is written "%%"; env starts the program, so that GIO, which looks for the program
        // before it undoes "%%", accepts the entry.
        { "/x/100%/Trelvane", "env \"/x/100%%/Trelvane\"" },
        { "/x/50 %F off/Trelvane", "env \"/x/50 %%F off/Trelvane\"" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(desktopentry::ExecArgument(QString::fromUtf8(c.path)).toStdString(), c.arg)
            << c.path;
}

TEST(PortableEntry, PointsTheMainGroupAtTheFolderAndKeepsTheRest)
{
    const QString out = desktopentry::PointedAt(QString::fromLatin1(kEntry),
                                                QStringLiteral("/new place/Trelvane/"));
    EXPECT_EQ(out.toStdString(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Trelvane\n"
              "Exec=\"/new place/Trelvane/Trelvane\" %F\n"
              "TryExec=/new place/Trelvane/Trelvane\n"
              "Icon=/new place/Trelvane/icons/hicolor/256x256/apps/trelvane.png\n"
              "MimeType=video/mp4;audio/mp2;\n"
              "\n"
              "[Other Group]\n"
              "Exec=/somewhere/else\n");
    // Already pointing here: nothing changes.
    EXPECT_EQ(desktopentry::PointedAt(out, QStringLiteral("/new place/Trelvane/")), out);
}

// A folder whose name holds "%" (and blanks and quotes) moved to another such folder: the old
// quoted path is replaced whole, the field codes after it are kept, and the quotes stay closed.
TEST(PortableEntry, MovingAFolderWithPercentSignsKeepsTheQuotesClosed)
{
    const QString first = QStringLiteral("/tmp/50 %F off \"x\"/");
    const QString second = QStringLiteral("/tmp/new %U place/");
    const QString atFirst = desktopentry::PointedAt(QString::fromLatin1(kEntry), first);
    EXPECT_TRUE(atFirst.contains(
        "\nExec=" + desktopentry::ExecArgument(first + "Trelvane") + " %F\n"))
        << atFirst.toStdString();
    const QString atSecond = desktopentry::PointedAt(atFirst, second);
    EXPECT_TRUE(atSecond.contains("\nExec=env \"/tmp/new %%U place/Trelvane\" %F\n"))
        << atSecond.toStdString();
    EXPECT_TRUE(atSecond.contains("\nTryExec=/tmp/new %U place/Trelvane\n"));
    EXPECT_EQ(desktopentry::PointedAt(atSecond, second), atSecond);
    // Back to a plain folder: no env, no quotes.
    EXPECT_TRUE(desktopentry::PointedAt(atSecond, "/opt/t/").contains("\nExec=/opt/t/Trelvane %F\n"));
}

TEST(PortableEntry, RewritesTheFileOnlyWhenItPointsElsewhere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + QStringLiteral("/");
    const QString path = folder + QStringLiteral("trelvane.desktop");
    // No entry (an installed program folder has none): nothing is written.
    EXPECT_FALSE(desktopentry::RefreshPortableEntry(folder));
    EXPECT_FALSE(QFileInfo::exists(path));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kEntry);
    f.close();
    EXPECT_TRUE(desktopentry::RefreshPortableEntry(folder));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString now = QString::fromUtf8(f.readAll());
    f.close();
    EXPECT_TRUE(now.contains(QStringLiteral("\nTryExec=") + folder + QStringLiteral("Trelvane\n")));
    EXPECT_FALSE(desktopentry::RefreshPortableEntry(folder)); // second start: already right
}
