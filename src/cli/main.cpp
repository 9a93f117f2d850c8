// trelvane-cli: converts files with the program's profiles, task records, options builder and
// engine, without a window. The request is read in request.cpp, the runs are in cli_run.cpp.
#include "cli_run.h"
#include "request.h"

#include "settings/fileaccess.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("trelvane-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TRELVANE_VERSION));

    // The arguments as the system gave them: file names that are not UTF-8 keep their bytes.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << FileAccess::PathFromBytes(QByteArray(argv[i]));
    Request request;
    if (const std::optional<int> status = ParseRequest(arguments, request))
        return *status;

    CliRun run(request);
    if (!run.Ready())
        return kUsage;
    return request.mergeName ? run.RunMerge() : run.RunFiles();
}
