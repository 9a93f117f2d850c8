// trelvane-cli --check-update against a real HTTPS server: what it prints, its exit status,
// and that it downloads nothing.
#include "https_fixture.h"
#include "support/media_fixtures.h"

#include "settings/inifile.h"

#include <gtest/gtest.h>

namespace {

class CliCheckUpdate : public ::testing::Test
{
protected:
    // Shared by every test in the suite: it is created and started once in SetUpTestSuite and
    // deleted in TearDownTestSuite, so tests only add files to it and clear its request log.
    static HttpsServer *server;
    // A new temporary home for each test, so the Setup.ini that Check writes does not carry over
    // from one test to the next.
    QTemporaryDir home;

    static void SetUpTestSuite()
    {
        server = new HttpsServer;
        ASSERT_TRUE(server->Start()) << server->error().toStdString();
        // The CA path goes into this process's environment so the trelvane-cli child started by
        // Check inherits it; the certificate files exist only once Start has succeeded.
        qputenv("TRELVANE_UPDATE_CA", server->caFile().toLocal8Bit());
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    // Returns what fixtures::Run returns, which the tests compare with trelvane-cli's exit status.
    int Check(const QString &updateUrl, QString *out, QString *err)
    {
        // A null URL leaves Setup.ini as it is.
        if (!updateUrl.isNull())
            IniFile(home.path() + "/Setup.ini").WriteString("Setup", "UpdateURL", updateUrl);
        // Clearing the log first makes Requests() list only the requests of this run.
        server->ClearRequests();
        return fixtures::Run(fixtures::ProgramDir() + "/trelvane-cli",
                             { "--home", home.path(), "--check-update" }, out, err);
    }
};

HttpsServer *CliCheckUpdate::server = nullptr;

} // namespace

TEST_F(CliCheckUpdate, PrintsTheMessageAndThePlannedDownloads)
{
    const QString file = server->url("v46/Trelvane_");
    // The second download's Folder "\LibAV\" is expected under the program folder, as
    // ProgramDir/LibAV/libx.so_.
    ASSERT_TRUE(server->Put("new.txt", "4.6\nTrelvane 4.6 is ready.\n<download>\n" + file.toUtf8()
                                           + "\nTarget: \n" + server->url("v46/libx.so_").toUtf8()
                                           + "\nFolder: \\LibAV\\\n<end>\n"));
    QString out, err;
    EXPECT_EQ(Check(server->url("new.txt"), &out, &err), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("Version 4.6 is available (this is 4.5).")) << out.toStdString();
    EXPECT_TRUE(out.contains("Trelvane 4.6 is ready."));
    EXPECT_TRUE(out.contains(file + " -> " + fixtures::ProgramDir() + "/Trelvane_"))
        << out.toStdString();
    EXPECT_TRUE(out.contains(" -> " + fixtures::ProgramDir() + "/LibAV/libx.so_"));
    // Only the manifest is fetched: the planned downloads are printed but never requested.
    EXPECT_EQ(server->Requests(), QStringList{ "/new.txt" }); // nothing downloaded
    EXPECT_FALSE(QFile::exists(fixtures::ProgramDir() + "/Trelvane_"));
}

TEST_F(CliCheckUpdate, OutcomesAndExitStatus)
{
    ASSERT_TRUE(server->Put("same.txt", "4.5\nSame.\n<download>\n<end>\n"));
    ASSERT_TRUE(server->Put("evil.txt", "4.6\nEvil.\n<download>\n" + server->url("x/Setup.ini_").toUtf8()
                                            + "\nTarget: \n<end>\n"));
    // Each case sets its own UpdateURL through Check, so the home folder shared by the loop
    // carries nothing over from one case to the next.
    const struct
    {
        const char *name;
        QString url;
        int exit;
        QString text; // on stdout (exit 0) or stderr (exit 1)
    } cases[] = {
        { "not newer", server->url("same.txt"), 0, "No updates available now!" },
        { "refused", server->url("evil.txt"), 1,
          "The update was refused and nothing of it is installed: the download \"Setup.ini_\" "
          "would replace the program's own file \"Setup.ini\"." },
        { "plain http", QString(server->url("same.txt")).replace("https:", "http:"), 1,
          "only https: addresses are accepted" },
        { "no manifest", server->url("missing.txt"), 1, "Server is unavailable" },
        { "cut short", server->url("cut/same.txt"), 1,
          "Can not updating, please check your network connection!" },
        // Answers without end: dropped at their headers (no size), or once the bytes of an
        // error page pass the manifest's cap; either way the check ends.
        { "endless", server->url("chunked/up.txt"), 1,
          "did not announce the manifest's size" },
        { "endless error page", server->url("errchunked/up.txt"), 1,
          "the manifest is larger than 1048576 bytes" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString out, err;
        EXPECT_EQ(Check(c.url, &out, &err), c.exit) << out.toStdString() << err.toStdString();
        EXPECT_TRUE((c.exit == 0 ? out : err).contains(c.text))
            << out.toStdString() << err.toStdString();
    }
}
