// Large settings files: a catalogue of 100,000 profiles loaded, ordered and listed, and a
// "User.ini" with one 5 MB value loaded as at start-up. Prints wall times against the goal
// (100,000 profiles listed in under 2 s; start-up reading of such a "User.ini" well under 1 s).
//
//   cmake --build build --target catalogue_bench trelvane-cli
//   build/bench/catalogue_bench build/Trelvane [profiles]
#include "profiles/catalogue.h"
#include "profiles/user_profiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>
#include <random>

namespace {

// Builds one catalogue record in which only the number, the name and the category vary; Record(1,
// 3) gives No="1", Name "Profile 1" and Category="3", and every other field is the same in each
// record.
QByteArray Record(int no, int category)
{
    return QStringLiteral(
               "<Profile No=\"%1\" Ext=\".mp4\" Variant=\"\" Icon=\"ICONMP4\" Category=\"%2\">\n"
               "<Name>Profile %1</Name>\n<Help/>\n<Description>generated</Description>\n"
               "<SizeList>320*240, 640*480</SizeList>\n<FrameRateList>25 fps</FrameRateList>\n"
               "<VideoBitrateList>384 kbps</VideoBitrateList>\n"
               "<AudioBitrateList>128 kbps</AudioBitrateList>\n"
               "<SampleRateList>44100 Hz</SampleRateList>\n"
               "<ChannelList>2 Channels Stereo</ChannelList>\n"
               "<AudioEnclist>aac</AudioEnclist>\n<VideoEnclist>h264</VideoEnclist>\n"
               "<Video>\n<Width>320</Width>\n<Size/>\n<Height>240</Height>\n"
               "<VideoBitrate>384000</VideoBitrate>\n<FrameRate>25000</FrameRate>\n"
               "<SampleRate>44100</SampleRate>\n<AudioBitrate>128000</AudioBitrate>\n"
               "<Channels>2</Channels>\n<Interpolation>0</Interpolation>\n"
               "<ResizeStyle>0</ResizeStyle>\n<Zoom>0</Zoom>\n"
               "<AudioEncoder>aac</AudioEncoder>\n<VideoEncoder>h264</VideoEncoder>\n"
               "</Video>\n</Profile>\n")
        .arg(no)
        .arg(category)
        .toUtf8();
}

// Any open failure or short write ends the whole run with status 2, so no timing is ever taken on
// a partial file.
void Write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

// CPU time of this process: on a busy machine the wall time mostly measures the others.
qint64 CpuMs()
{
    // Zero-initialised, so a failing clock_gettime yields 0 rather than garbage; 1 s plus
    // 250,000,000 ns converts to 1250 ms.
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The verdict checks wall time first and falls back to CPU time: with a goal of 2000, wall 2300
// and cpu 1800 give "met in CPU time (busy machine)", while wall 2300 and cpu 2100 give "MISSED".
void Report(const char *what, qint64 ms, qint64 cpuMs, qint64 goalMs)
{
    std::printf("%-52s wall %7lld ms  cpu %7lld ms   goal < %lld ms: %s\n",
                what,
                static_cast<long long>(ms),
                static_cast<long long>(cpuMs),
                static_cast<long long>(goalMs),
                ms < goalMs ? "met" : (cpuMs < goalMs ? "met in CPU time (busy machine)" : "MISSED"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Optional: without a program folder the whole-program run at the end is skipped.
    const QString programDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // atoi turns non-numeric text into 0, which gives a catalogue holding no profiles.
    const int count = argc > 2 ? std::atoi(argv[2]) : 100000;

    QTemporaryDir dir;
    const QString prog = dir.filePath("prog");
    QDir().mkpath(prog);
    QByteArray cat = "<Product name=\"bench\">\n";
    // A fixed seed, so every run builds the same catalogue and timings stay comparable between
    // runs.
    std::mt19937 random(7);
    for (int i = 0; i < count; ++i)
        cat += Record(i + 1, 1 + int(random() % 10)); // categories shuffled: the sort has work
    cat += "</Product>\n";
    Write(prog + "/format.dat", cat);
    // "User.ini" with twenty slots, one of which holds a 5 MB name.
    QByteArray user;
    for (int n = 1; n <= 20; ++n) {
        user += "[Save_" + QByteArray::number(n) + "]\r\nIndex=0\r\nName=";
        // Only Save_3 carries the 5 MB name (5,242,880 'x' characters); the other nineteen get
        // short names such as "User 4".
        user += n == 3 ? QByteArray(5 * 1024 * 1024, 'x') : "User " + QByteArray::number(n);
        user += "\r\ncategoryid=11\r\nWidth=320\r\nHeight=240\r\nFrame_Rate=25\r\n\r\n";
    }
    Write(prog + "/User.ini", user);
    std::printf("catalogue: %d profiles, %.1f MB; User.ini %.1f MB\n",
                count,
                cat.size() / 1048576.0,
                user.size() / 1048576.0);

    QElapsedTimer t;
    t.start();
    qint64 cpu = CpuMs();
    Catalogue catalogue;
    QString error;
    if (!LoadProgramCatalogue(prog + "/format.dat", prog + "/User.ini", catalogue, &error)) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(error));
        return 2;
    }
    const QStringList listing = CatalogueListing(catalogue);
    Report("load + order + user profiles + listing (in process)", t.elapsed(), CpuMs() - cpu, 2000);

    t.restart();
    cpu = CpuMs();
    // Only the first builtInCount profiles are copied, and ordering runs on that copy, so the
    // catalogue itself is left untouched.
    QVector<TFormat> copy = catalogue.profiles.mid(0, catalogue.builtInCount);
    OrderCatalogue(copy);
    Report("ordering alone", t.elapsed(), CpuMs() - cpu, 500);

    // A fresh empty catalogue, so the User.ini step is timed without the built-in profiles loaded
    // above.
    Catalogue small;
    t.restart();
    cpu = CpuMs();
    LoadUserProfiles(prog + "/User.ini", small);
    UserMenuEntries(prog + "/User.ini", small);
    Report("User.ini with a 5 MB value: load + menu entries", t.elapsed(), CpuMs() - cpu, 1000);

    if (!programDir.isEmpty()) {
        // The command-line program is placed beside the generated files, made executable for the
        // owner and given a link to the real LibAV folder.
        QFile::copy(programDir + "/trelvane-cli", prog + "/trelvane-cli");
        QFile::setPermissions(prog + "/trelvane-cli", QFile::permissions(prog + "/trelvane-cli")
                                                          | QFileDevice::ExeOwner);
        QFile::link(QDir(programDir).absoluteFilePath("LibAV"), prog + "/LibAV");
        QProcess p;
        t.restart();
        // The child's CPU time: "time" reports it when the shell's builtin is not at hand.
        p.start(QStringLiteral("/usr/bin/time"),
                { "-f", "%U %S", prog + "/trelvane-cli", "--list-profiles" });
        // Waits at most 600000 ms, that is ten minutes.
        p.waitForFinished(600000);
        const qint64 ms = t.elapsed();
        // The last line of the child's error output holds time's "%U %S": user and system seconds,
        // so "1.20 0.30" becomes 1500 ms; any other shape gives -1.
        const QStringList times
            = QString::fromLatin1(p.readAllStandardError()).trimmed().split('\n').last().split(' ');
        const qint64 childCpu = times.size() == 2
                                    ? qint64((times[0].toDouble() + times[1].toDouble()) * 1000)
                                    : -1;
        // One line per profile is expected, so fewer lines than count mean the listing failed.
        const int lines = p.readAllStandardOutput().count('\n');
        if (p.exitCode() != 0 || lines < count) {
            std::fprintf(stderr, "trelvane-cli --list-profiles failed (%d lines): %s\n", lines,
                         p.readAllStandardError().constData());
            return 2;
        }
        Report("trelvane-cli --list-profiles (whole program)", ms, childCpu, 2000);
    }
    return 0;
}
