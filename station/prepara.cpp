// zoravel-prepara: gives a fresh machine the folders the station records into. When the
// settings "storage" and "ingest" are not set, it creates a storage folder with its
// ingest folder under the user's data folder and stores both settings. Settings that are
// set are left alone. The station itself creates nothing at start-up.
#include "catalogue/funcoes.h"
#include "catalogue/settingsstore.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

bool ensureFolder(const QString& setting, const QString& folder)
{
    if (!zj8::leGravaRegistro(QStringLiteral("ler"), setting).isEmpty())
        return true;
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "zoravel-prepara: cannot create %s\n", qPrintable(folder));
        return false;
    }
    zj8::leGravaRegistro(QStringLiteral("escrever"), setting, folder);
    std::printf("%s = %s\n", qPrintable(setting), qPrintable(folder));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString storage = zj8::stationStorageFolder();
    try {
        const bool ok = ensureFolder(QStringLiteral("storage"), storage) &&
                        ensureFolder(QStringLiteral("ingest"), storage + QStringLiteral("/Ingest"));
        return ok ? 0 : 1;
    } catch (const zj8::SettingsError& e) {
        std::fprintf(stderr, "zoravel-prepara: %s\n", e.what());
        return 1;
    }
}
