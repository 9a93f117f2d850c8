// File names kept as the bytes the system gave, and files read only when they are regular files.
#include "settings/fileaccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace FileAccess;

namespace {

TEST(PathBytesTest, EveryByteStringComesBackUnchanged)
{
    const QByteArray cases[] = {
        "plain/ascii.mp4",
        "/home/ren\xc3\xa9/clip \xe2\x82\xac.mp4", // valid UTF-8
        "/tmp/caf\xe9.mp4",                        // Latin-1
        "\xff\xfe\x80\xbf",                        // bytes that never start a sequence
        "\xc0\xaf",                                // overlong "/"
        "\xed\xa0\x80",                            // an encoded surrogate
        "\xe2\x82",                                // a cut sequence at the end
        "\xf0\x9f\x8e\xac film",                   // outside the 16-bit range
        "\xf4\x90\x80\x80",                        // beyond U+10FFFF
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().constData());
        const QString s = PathFromBytes(bytes);
        EXPECT_EQ(PathBytes(s), bytes);
        EXPECT_EQ(NativePath(PathFromNative(bytes.toStdString())), bytes.toStdString());
    }
    // Valid UTF-8 reads as the usual text, so names show and compare as before.
    EXPECT_EQ(PathFromBytes("/home/ren\xc3\xa9"), QString::fromUtf8("/home/ren\xc3\xa9"));
    EXPECT_EQ(PathBytes(QString::fromUtf8("\xe2\x82\xac")), QByteArray("\xe2\x82\xac"));
}

class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QByteArray Bytes(const char *name) const { return QFile::encodeName(m_dir.path()) + "/" + name; }
    QTemporaryDir m_dir;
};

TEST_F(FilesTest, ANameTheDialogCouldNotDecodeIsFoundAgain)
{
    const QByteArray real = Bytes("clip \xe9t\xe9.mp4");
    const int fd = open(real.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    // What Qt's folder listing shows: a replacement character for each bad byte.
    const QString shown = QString::fromUtf8(real);
    ASSERT_TRUE(shown.contains(QChar(QChar::ReplacementCharacter)));
    const QString found = RecoverPath(shown);
    EXPECT_EQ(PathBytes(found), real);
    EXPECT_TRUE(Exists(found));
    EXPECT_FALSE(Exists(shown));

    // Two names that read the same cannot be told apart: the path stays as it was.
    const int fd2 = open(Bytes("clip \xe8t\xe9.mp4").constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd2, 0);
    close(fd2);
    EXPECT_EQ(RecoverPath(shown), shown);
}

TEST_F(FilesTest, OnlyRegularFilesAreRead)
{
    const QString fifo = m_dir.filePath("pipe");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString sock = m_dir.filePath("sock");
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, QFile::encodeName(sock).constData(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

    const struct
    {
        QString path;
        const char *kind;
    } cases[] = {
        { fifo, "FIFO" },
        { sock, "socket" },
        { QStringLiteral("/dev/zero"), "character device" },
        { m_dir.path(), "folder" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        QByteArray data;
        QString error;
        bool missing = true;
        EXPECT_FALSE(ReadRegularFile(c.path, data, &error, &missing));
        EXPECT_FALSE(missing);
        EXPECT_TRUE(error.contains(c.path) && error.contains(c.kind)) << error.toStdString();
        EXPECT_TRUE(NotRegularReason(c.path).contains(c.kind));
        EXPECT_FALSE(WriteFileAtomically(c.path, "x", &error));
    }
    close(s);

    QByteArray data;
    bool missing = false;
    EXPECT_FALSE(ReadRegularFile(m_dir.filePath("none"), data, nullptr, &missing));
    EXPECT_TRUE(missing);
    ASSERT_TRUE(WriteFileAtomically(m_dir.filePath("f"), QByteArray("a\0b", 3), nullptr));
    ASSERT_TRUE(ReadRegularFile(m_dir.filePath("f"), data, nullptr));
    EXPECT_EQ(data, QByteArray("a\0b", 3));
    EXPECT_TRUE(NotRegularReason(m_dir.filePath("f")).isEmpty());
}

} // namespace
