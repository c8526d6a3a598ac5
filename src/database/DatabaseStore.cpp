#include "database/DatabaseStore.h"

#include "base/FileContent.h"
#include "base/SystemLocations.h"
#include "platform/BundleResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

const QStringList engineTypes{u"cvd"_s, u"cud"_s};

} // namespace

QString DatabaseStore::root()
{
    return QDir::cleanPath(SystemLocations::documentsFolder());
}

QString DatabaseStore::malwareFolder()
{
    return root() + u"/Varo/malwareBase"_s;
}

QString DatabaseStore::engineFolder()
{
    return root() + u"/Varo/malwareCVD"_s;
}

QString DatabaseStore::hashFolder()
{
    return root() + u"/Varo/hash"_s;
}

QString DatabaseStore::liveFolder()
{
    return root() + u"/Varo/LiveDetection"_s;
}

QString DatabaseStore::certsFolder()
{
    return root() + u"/Varo/Certs"_s;
}

QString DatabaseStore::bundleFolder()
{
    return root() + u"/Varo/Bundle"_s;
}

QString DatabaseStore::workFolder()
{
    return root() + u"/temporaryFolder"_s;
}

QString DatabaseStore::malwareDatabase()
{
    return malwareFolder() + u"/malware.db"_s;
}

QString DatabaseStore::hashFile()
{
    return hashFolder() + u"/hash.check"_s;
}

QString DatabaseStore::liveDatabase()
{
    return liveFolder() + u"/live.db"_s;
}

QString DatabaseStore::certsDatabase()
{
    return certsFolder() + u"/certs.db"_s;
}

QString DatabaseStore::bundleDatabase()
{
    return bundleFolder() + u"/bundle.db"_s;
}

void DatabaseStore::installAtStartup()
{
    copieazaDate();
    directorTemporar();
    someHashes();
    copiazaBazaDateClam();
    detectieLiveBazaDate();
    certificateBazaDate();
    bundleIds();
}

void DatabaseStore::installFolder(const QString& folder, const std::function<void()>& fill)
{
    // Anything at the folder's path, even an empty folder, is left as it is.
    if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
        return;
    }
    QDir().mkpath(folder);
    fill();
}

void DatabaseStore::installResource(const QString& folder, const QString& name, const QString& type)
{
    if (const std::optional<QByteArray> data = BundleResources::contentsOfResource(name, type)) {
        FileContent::writeAtomically(folder + u'/' + name + u'.' + type, *data);
    }
}

void DatabaseStore::installEngineDatabase(const QString& name, const EngineSource& source)
{
    for (const QString& type : engineTypes) {
        const std::optional<QByteArray> data = source(name + u'.' + type);
        if (!data) {
            continue;
        }
        if (FileContent::writeAtomically(engineFolder() + u'/' + name + u'.' + type, *data)) {
            for (const QString& other : engineTypes) {
                if (other != type) {
                    QFile::remove(engineFolder() + u'/' + name + u'.' + other);
                }
            }
        }
        return;
    }
}

void DatabaseStore::copieazaDate()
{
    installFolder(malwareFolder(), [] { installResource(malwareFolder(), u"malware"_s, u"db"_s); });
}

void DatabaseStore::directorTemporar()
{
    installFolder(workFolder(), [] {});
}

void DatabaseStore::someHashes()
{
    installFolder(hashFolder(), [] { installResource(hashFolder(), u"hash"_s, u"check"_s); });
}

void DatabaseStore::copiazaBazaDateClam()
{
    const EngineSource shipped = [](const QString& fileName) {
        const qsizetype dot = fileName.lastIndexOf(u'.');
        return BundleResources::contentsOfResource(fileName.left(dot), fileName.mid(dot + 1));
    };
    installFolder(engineFolder(), [&] {
        for (const QString& name : {u"main"_s, u"daily"_s, u"bytecode"_s}) {
            installEngineDatabase(name, shipped);
        }
    });
}

void DatabaseStore::detectieLiveBazaDate()
{
    installFolder(liveFolder(), [] { installResource(liveFolder(), u"live"_s, u"db"_s); });
}

void DatabaseStore::certificateBazaDate()
{
    installFolder(certsFolder(), [] { installResource(certsFolder(), u"certs"_s, u"db"_s); });
}

void DatabaseStore::bundleIds()
{
    installFolder(bundleFolder(), [] { installResource(bundleFolder(), u"bundle"_s, u"db"_s); });
}

void DatabaseStore::installFromWorkFolder(const QString& fileName, const QString& destination)
{
    // The destination folder is not created here: one removed since start-up comes back from the
    // shipped set at the next start.
    if (const std::optional<QByteArray> data = FileContent::readAll(workFolder() + u'/' + fileName)) {
        FileContent::writeAtomically(destination, *data);
    }
}

void DatabaseStore::bazaDateDB()
{
    installFromWorkFolder(u"malware.db"_s, malwareDatabase());
}

void DatabaseStore::bazaDateCVD()
{
    // The main signature file is never replaced by an update.
    const EngineSource work = [](const QString& fileName) {
        return FileContent::readAll(workFolder() + u'/' + fileName);
    };
    installEngineDatabase(u"daily"_s, work);
    installEngineDatabase(u"bytecode"_s, work);
}

void DatabaseStore::versiuneaMea()
{
    installFromWorkFolder(u"hash.check"_s, hashFile());
}

void DatabaseStore::liveDB()
{
    installFromWorkFolder(u"live.db"_s, liveDatabase());
}

void DatabaseStore::certificateleDB()
{
    installFromWorkFolder(u"certs.db"_s, certsDatabase());
}

void DatabaseStore::bundleDB()
{
    installFromWorkFolder(u"bundle.db"_s, bundleDatabase());
}
