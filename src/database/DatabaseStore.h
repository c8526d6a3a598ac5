#pragma once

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
// At every start each database folder that does not exist is created and filled from the shipped
// resources; updates replace installed files with those found in the work folder. Writes are
// atomic; failures leave the store as it was.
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

    // The start-up installation, all seven steps in order.
    static void installAtStartup();
    static void copieazaDate();
    static void directorTemporar();
    static void someHashes();
    static void copiazaBazaDateClam();
    static void detectieLiveBazaDate();
    static void certificateBazaDate();
    static void bundleIds();

    // Installation of an update's files from the work folder.
    static void bazaDateDB();
    static void bazaDateCVD();
    static void versiuneaMea();
    static void liveDB();
    static void certificateleDB();
    static void bundleDB();

private:
    // The bytes of a file by its name ("daily.cud"), or nothing.
    using EngineSource = std::function<std::optional<QByteArray>(const QString& fileName)>;

    // Creates `folder` and fills it, unless something exists at its path.
    static void installFolder(const QString& folder, const std::function<void()>& fill);
    static void installResource(const QString& folder, const QString& name, const QString& type);
    // An engine database comes as NAME.cvd or NAME.cud; installing one form removes the other.
    static void installEngineDatabase(const QString& name, const EngineSource& source);
    static void installFromWorkFolder(const QString& fileName, const QString& destination);
};
