#include "settings/engine_host.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (!EngineHost::EnsureLoaded()) {
        std::fprintf(stderr, "%s\n", trelvane::kReinstallMessage);
        return 2;
    }
    std::printf("trelvane-cli: engine %s\n", EngineHost::Get()->Version().c_str());
    return 0;
}
