#pragma once

#include "base/FileDescriptor.h"
#include "base/Result.h"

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
//   R/temporaryFolder                  the work folder of updates and engine scans
// At every start each database folder is created where it is missing and every database file it
// lacks is installed from the shipped resources; files that are there are left as they are.
// Updates replace installed files with those found in the work folder. Writes are atomic; a
// failed step leaves the store as it was and says why.
class DatabaseStore {
public:
    // R: the first Documents folder of the running account.
    static QString root();

    static QString malwareFolder();
    static QString engineFolder();
    static QString hashFolder();
    static QString liveFolder();
    static QString certsFolder();
    static QString bundleFolder();
    static QString workFolder();

    static QString malwareDatabase();
    static QString hashFile();
    static QString liveDatabase();
    static QString certsDatabase();
    static QString bundleDatabase();

    // The start-up installation, all seven steps in order; the reasons of those that failed.
    static QStringList installAtStartup();
    static Result installRuleDatabase();
    static Result makeWorkFolder();
    static Result installVersionMarker();
    static Result installEngineDatabases();
    static Result installLiveList();
    static Result installCertificateList();
    static Result installBundleList();

    // Installation of an update's files from the work folder. A file the work folder does not
    // hold leaves the installed one as it is, and is no failure.
    static Result updateRuleDatabase();
    static Result updateEngineDatabases();
    static Result updateVersionMarker();
    static Result updateLiveList();
    static Result updateCertificateList();
    static Result updateBundleList();

    // The store's folders are the program's own: `folder` (the store root or below it) opened
    // with every name from the root down a real folder, never followed through a link. A link,
    // a file or a pipe where one belongs is removed as an entry and the folder made; a missing
    // one is made. Not open (and why) when that fails.
    static FileDescriptor openOwnFolder(const QString& folder, QString* problem = nullptr);
    // Makes sure `folder` is one of the store's own folders (as above).
    static Result ensureFolder(const QString& folder);
    // Removes the entries `names` of the work folder, each as an entry: a link is removed as a
    // link, a folder emptied without following anything inside it.
    static Result removeFromWorkFolder(const QStringList& names);

private:
    // The bytes of a file by its name ("daily.cud"), or nothing.
    using EngineSource = std::function<std::optional<QByteArray>(const QString& fileName)>;

    // Installs the shipped resource into `folder` unless the file is there already.
    static Result installMissingResource(const QString& folder, const QString& name, const QString& type);
    // An engine database comes as NAME.cvd or NAME.cud; installing one form removes the other.
    static Result installEngineDatabase(const QString& name, const EngineSource& source);
    static Result installFromWorkFolder(const QString& fileName, const QString& destination);
};
