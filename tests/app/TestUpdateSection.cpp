/*
 * Drives the update section against a real updater and a local HTTP server. `init` gives each test
 * a fresh server and a store reset to the shipped set with "v1" as its installed version;
 * `cleanup` drops the server. The first test walks one section through a new version, an
 * up-to-date check, a failed download and a cancel, keeping each distinct label in order. The
 * second holds the updater's lock so the section must report another update.
 */
#include "TestUpdateSection.h"

#include "app/UpdateSection.h"
#include "base/FileContent.h"
#include "database/DatabaseKeys.h"
#include "support/LocalHttpServer.h"
#include "support/TestStore.h"
#include "support/UpdateArchives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const DatabaseUpdater::Passwords passwords{DatabaseKeys::ruleDatabase(), DatabaseKeys::lists()};
// Kept at namespace scope so `init` and `cleanup` can create and drop it around each test slot;
// every test dereferences it.
std::unique_ptr<LocalHttpServer> server;

} // namespace

void TestUpdateSection::init()
{
    // A fresh server, and the shipped set installed with the version v1.
    server = std::make_unique<LocalHttpServer>();
    // Removing the Varo folder makes `installAtStartup` install the shipped set again; an empty
    // return means it reported no problem.
    QDir(testStore().root() + u"/Varo"_s).removeRecursively();
    QVERIFY(testStore().installAtStartup().isEmpty());
    // The hash file holds the installed version, so each test starts from "v1".
    QVERIFY(FileContent::writeAtomically(testStore().hashFile(), "v1"));
}

void TestUpdateSection::cleanup()
{
    server.reset();
}

void TestUpdateSection::textsAndButtonsThroughAnUpdate()
{
    UpdateSection section(passwords, testStore(), server->base().toString());
    // A zero delay lets the completion label follow at once, within the wait below.
    section.setCompletionDelay(0);
    QStringList labels;
    // Only changes are kept, so repeated `displayChanged` signals with the same label add one
    // entry.
    connect(&section, &UpdateSection::displayChanged, &section, [&] {
        if (labels.isEmpty() || labels.last() != section.display().label) {
            labels.append(section.display().label);
        }
    });
    QSignalSpy alert(&section, &UpdateSection::completionAlert);
    // `finished` may already have been emitted inside `update()`, so the count is checked before
    // waiting up to 20 s.
    const auto runSection = [&section] {
        QSignalSpy finished(&section, &UpdateSection::finished);
        section.update();
        return finished.size() == 1 || finished.wait(20000);
    };

    // A new version: downloaded, unpacked, installed, and the completion with its alert. The
    // installed version shown is read when it can change, never on a progress tick.
    const QString before = section.display().installedVersion;
    QStringList versionsWhileRunning;
    const QMetaObject::Connection watching =
        connect(&section.procedure(), &DatabaseUpdater::downloadProgress, &section, [&] {
            QVERIFY(QFile::remove(testStore().hashFile()));
            versionsWhileRunning.append(section.display().installedVersion);
        });
    server->writeFile(u"hash.check"_s, "v2");
    server->writeFile(u"temp.zip"_s, zipOf({{u"malware.db"_s, rules("Adware.New")}, {u"hash.check"_s, "v2"}}));
    QVERIFY(runSection());
    // Disconnected so later runs do not delete the hash file again.
    disconnect(watching);
    QVERIFY(!versionsWhileRunning.isEmpty());
    QCOMPARE(versionsWhileRunning.last(), before);
    QCOMPARE(section.display().installedVersion, u"v2"_s);
    QCOMPARE(labels, (QStringList{u"Contacting our servers"_s, u"Please wait while the update is complete"_s,
                                  u"Download complete"_s, u"Please wait while the update is complete"_s,
                                  u"Update done"_s}));
    QCOMPARE(alert.size(), 1);
    QCOMPARE(alert.first().at(0).toString(), u"Update complete"_s);
    QVERIFY(section.display().updateButtonEnabled && section.display().sectionButtonsEnabled);

    // Up to date; then a failed download gives the buttons back and says why.
    labels.clear();
    QVERIFY(runSection());
    QCOMPARE(labels.last(), u"Your database is up to date"_s);
    server->writeFile(u"hash.check"_s, "v3");
    // The server's "v3" differs from the installed "v2", so a download is attempted and the 500
    // fails it.
    server->setStatus(u"/temp.zip"_s, 500);
    QVERIFY(runSection());
    QVERIFY2(labels.last().startsWith(u"Update failed: the server answered 500"_s), qPrintable(labels.last()));
    QVERIFY(section.display().updateButtonEnabled && section.display().sectionButtonsEnabled);
    QVERIFY(!section.display().cancelEnabled);
    // Still one alert: only the successful update raised it.
    QCOMPARE(alert.size(), 1);

    // Cancelled while downloading.
    server->setStatus(u"/temp.zip"_s, 200);
    // Stall keeps the download open so the cancel, 50 ms after it starts, lands mid-download.
    server->setBehaviour(u"/temp.zip"_s, LocalHttpServer::Behaviour::Stall);
    connect(&section.procedure(), &DatabaseUpdater::downloadStarted, &section, [&section] {
        QVERIFY(!section.display().sectionButtonsEnabled && section.display().cancelEnabled);
        QTimer::singleShot(50, &section, [&section] { section.cancelUpdate(); });
    });
    QVERIFY(runSection());
    QCOMPARE(labels.last(), u"Update canceled"_s);
    QVERIFY(section.display().updateButtonEnabled && section.display().sectionButtonsEnabled);
    // A cancelled download leaves no partial archive behind.
    QVERIFY(!QFileInfo::exists(testStore().workFolder() + u"/temp.zip"_s));
}

void TestUpdateSection::anotherUpdateRunningIsSaidSo()
{
    // Another process updating holds its lock in the work folder: the section says so, not that
    // the server is unavailable.
    server->writeFile(u"hash.check"_s, "v1");
    // `tryLock(0)` takes the updater's lock without waiting, as another process would hold it.
    QLockFile other(testStore().workFolder() + u"/update.lock"_s);
    QVERIFY(other.tryLock(0));
    UpdateSection section(passwords, testStore(), server->base().toString());
    QSignalSpy finished(&section, &UpdateSection::finished);
    section.update();
    QVERIFY(finished.size() == 1 || finished.wait(5000));
    QCOMPARE(section.display().label, u"Another update is running"_s);
    QCOMPARE(section.lastProblem(), u"another update is running"_s);
}
