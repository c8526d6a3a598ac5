#pragma once

#include "base/FileDescriptor.h"
#include "base/Result.h"
#include "platform/ScanContext.h"
#include "platform/ShippedData.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The database store under the Documents folder R:
//   R/Varo/malwareBase/malware.db      the rule database (encrypted)
//   R/Varo/malwareCVD/{main,daily,bytecode}.cvd or .cud   the engine's signature files
//   R/Varo/hash/hash.check             the version marker of the installed set
//   R/Varo/LiveDetection/live.db, R/Varo/Certs/certs.db, R/Varo/Bundle/bundle.db   lists (encrypted)
//   R/Varo/yara/*.yar                  the user's own YARA rules (the user's alone)
//   R/temporaryFolder                  the work folder of updates and engine scans
// At every start each database folder is created where it is missing and every database file it
// lacks is installed from the shipped resources; files that are there are left as they are.
// Updates replace installed files with those found in the work folder. Writes are atomic; a
// failed step leaves the store as it was and says why.
class DatabaseStore {
public:
    // The store under `documentsFolder`, installed from `shipped`.
    DatabaseStore(QString documentsFolder, ShippedData shipped);
    // The store the context's environment names.
    static DatabaseStore of(const ScanContext& context);
    static DatabaseStore of(const Environment& environment);

    // R: the account's Documents folder.
    QString root() const;
    const ShippedData& shippedData() const { return shipped; }

    QString malwareFolder() const;
    QString engineFolder() const;
    QString hashFolder() const;
    QString liveFolder() const;
    // The user's own YARA rules (.yar files), run beside the database's; never installed or
    // changed by an update.
    QString yaraFolder() const;
    QString certsFolder() const;
    QString bundleFolder() const;
    QString workFolder() const;

    QString malwareDatabase() const;
    QString hashFile() const;
    QString liveDatabase() const;
    QString certsDatabase() const;
    QString bundleDatabase() const;

    // The start-up installation, all seven steps in order; the reasons of those that failed.
    QStringList installAtStartup() const;
    Result installRuleDatabase() const;
    Result makeWorkFolder() const;
    Result installVersionMarker() const;
    Result installEngineDatabases() const;
    Result installLiveList() const;
    Result installCertificateList() const;
    Result installBundleList() const;

    // Installation of an update's files from the work folder. A file the work folder does not
    // hold leaves the installed one as it is, and is no failure.
    Result updateRuleDatabase() const;
    Result updateEngineDatabases() const;
    Result updateVersionMarker() const;
    Result updateLiveList() const;
    Result updateCertificateList() const;
    Result updateBundleList() const;

    // The store's folders are the program's own: `folder` (the store root or below it) opened
    // with every name from the root down a real folder, never followed through a link. A link,
    // a file or a pipe where one belongs is removed as an entry and the folder made; a missing
    // one is made. Not open (and why) when that fails.
    FileDescriptor openOwnFolder(const QString& folder, QString* problem = nullptr) const;
    // Makes sure `folder` is one of the store's own folders (as above).
    Result ensureFolder(const QString& folder) const;
    // Removes the entries `names` of the work folder, each as an entry: a link is removed as a
    // link, a folder emptied without following anything inside it.
    Result removeFromWorkFolder(const QStringList& names) const;

private:
    // The bytes of a file by its name ("daily.cud"), or nothing.
    using EngineSource = std::function<std::optional<QByteArray>(const QString& fileName)>;

    // Installs the shipped resource into `folder` unless the file is there already.
    Result installMissingResource(const QString& folder, const QString& name, const QString& type) const;
    // An engine database comes as NAME.cvd or NAME.cud; installing one form removes the other.
    Result installEngineDatabase(const QString& name, const EngineSource& source) const;
    Result installFromWorkFolder(const QString& fileName, const QString& destination) const;

    QString documents;
    ShippedData shipped;
};
