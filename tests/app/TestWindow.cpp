#include "TestWindow.h"
#include "app/FirstRunWindow.h"
#include "app/HiddenFilesWindow.h"
#include "app/ResultsModel.h"
#include "app/SettingsWindow.h"
#include "app/SupportWindow.h"
#include "app/UndeletableNotice.h"

#include "app/AccessView.h"
#include "app/DialogAccessPrompt.h"
#include "app/DialogOpenPanel.h"
#include "base/ThreadOperation.h"
#include "platform/FolderAccess.h"
#include "app/ApplicationShell.h"
#include "app/Buttons.h"
#include "app/CleanBrowserView.h"
#include "app/ReviewPrompt.h"
#include "app/MainWindow.h"
#include "app/NamedImages.h"
#include "app/ResultsView.h"
#include "app/ScanView.h"
#include "app/SingleInstance.h"
#include "app/StatusView.h"
#include "app/UndeletableItems.h"
#include "app/UndeletableView.h"
#include "app/HistoryView.h"
#include "app/PersistenceView.h"
#include "app/PersistenceAlertWindow.h"
#include "app/QuarantineView.h"
#include "appdata/AllowList.h"
#include "app/QuarantineSection.h"
#include "appdata/ScanHistory.h"
#include "app/LiveAlertWindow.h"
#include "app/UpdateView.h"
#include "app/UpdateSection.h"
#include "platform/DesktopNotifier.h"
#include "realtime/LiveDetection.h"
#include "support/PrivateBus.h"
#include "app/ViewContainer.h"
#include "database/DatabaseUpdater.h"
#include "database/DatabaseStore.h"
#include "scan/EngineService.h"
#include "platform/ProcessInfo.h"
#include "support/LocalHttpServer.h"
#include "platform/AccessGrants.h"
#include "cleaner/BrowserCleaner.h"
#include "platform/RunningApplications.h"
#include "platform/LocalEventLog.h"
#include "platform/Notifier.h"
#include "scan/ScanSession.h"
#include "support/ScanFixture.h"
#include "support/Undeletable.h"

#include <QDialogButtonBox>
#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTableWidget>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QMenu>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QMessageBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QXYSeries>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QProcess>
#include <QtTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// The watchers compare a folder's listing every 0.3 s here (every second as shipped).
constexpr FolderSettleWatcher::Timing quickSettle{300, 3000};

// The application started on a tree of its own: the user ana's home, an applications folder,
// defaults of its own, no tray.
struct App {
    explicit App(bool granted = true, const QStringList& files = {}, QString updateServer = QString())
        : updateServer(std::move(updateServer))
    {
        fixture.tree.dir(u"Applications"_s);
        fixture.addFiles(files);
        if (granted) {
            (void)fixture.defaults->setString(u"accessSandboxAcceptat"_s, u"Permis"_s);
            (void)fixture.defaults->setString(u"utilizatoriNoi"_s, u"newOne"_s);
            // The home and applications folders granted before, as a finished access step leaves them.
            if (!AccessGrants(fixture.context()).grantHomeFolder() ||
                !AccessGrants(fixture.context()).grantApplications()) {
                qFatal("the test home and applications could not be granted");
            }
        }
        start();
    }
    void start()
    {
        delegate.reset();
        Environment process = fixture.process;
        process.updateServer = updateServer;
        ShellOptions options{SystemLocations(fixture.tree.root(), fixture.homeDirectory), fixture.defaults, false, process};
        options.settleTiming = quickSettle;
        delegate = std::make_unique<ApplicationShell>(options);
        delegate->session().setPreScanCheckEnabled(false);
        delegate->applicationWillFinishLaunching();
        delegate->window().show();
        delegate->applicationDidFinishLaunching();
    }
    MainWindow& window() const { return delegate->window(); }
    QString updateServer;
    QWidget* shown() const { return window().currentView->view(); }

    ScanFixture fixture;
    std::unique_ptr<ApplicationShell> delegate;
};

// The visible top-level dialog of that name.
template <typename Dialog = QDialog> Dialog* visibleDialog(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<Dialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->objectName() == name) {
            return dialog;
        }
    }
    return nullptr;
}

// Answers the dialog of that name when it comes.
void answerDialog(const QString& name, const std::function<void(QDialog*)>& answer)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, answer] {
        if (QDialog* dialog = visibleDialog(name)) {
            timer->stop();
            timer->deleteLater();
            answer(dialog);
        }
    });
    timer->start(10);
}

// Answers the next access dialog: "Allow" on its first choice, or Cancel.
void answerAccessPrompt(bool allow)
{
    answerDialog(u"accessPrompt"_s, [allow](QDialog* dialog) {
        if (allow) {
            dialog->findChild<QPushButton*>(u"allow"_s)->click();
        } else {
            dialog->reject();
        }
    });
}

// The text of the visible alert, closed with its "OK".
QStringList closeAlert()
{
    QMessageBox* alert = nullptr;
    for (int i = 0; i < 200 && !alert; ++i) {
        alert = visibleDialog<QMessageBox>(u"alert"_s);
        if (!alert) {
            QTest::qWait(10);
        }
    }
    if (!alert) {
        return {};
    }
    const QStringList texts{alert->text(), alert->informativeText()};
    alert->buttons().first()->click();
    QCoreApplication::processEvents();
    return texts;
}

// The only widget the container holds, besides its layout.
QList<QWidget*> heldViews(const App& app)
{
    return app.window().currentView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

const QByteArray eicar = "X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

const QByteArray twoRules =
    "<virus name=\"Adware.One\"><item tipul=\"locatia\" undeSaCaut=\"home\">Library/LaunchAgents/one.plist</item></virus>"
    "<virus name=\"Adware.Two\"><item tipul=\"locatia\" undeSaCaut=\"home\">Downloads/.two</item></virus>";
const QStringList twoFiles{u"Users/ana/Library/LaunchAgents/one.plist=x"_s, u"Users/ana/Downloads/.two=x"_s,
                           u"Users/ana/Downloads/keep=x"_s};

// Three uses over six days: the review prompt is due.
void makeReviewDue(App& app)
{
    (void)app.fixture.defaults->setString(u"ratingUses"_s, u"3"_s);
    (void)app.fixture.defaults->setString(u"ratingFirstUse"_s,
                                          QDateTime::currentDateTimeUtc().addDays(-6).toString(Qt::ISODate));
}

void scanToResults(App& app)
{
    app.delegate->session().setRulesDocument(app.fixture.rules(twoRules));
    app.delegate->scanAction();
    app.window().scanView->quickScanButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(app.shown() == app.window().resultsView, 20000);
    QTRY_COMPARE(app.window().resultsView->customTable->model()->rowCount(), 2);
}

} // namespace

void TestWindow::sectionSwitchingLeavesOneView()
{
    App app;
    QCOMPARE(app.shown(), app.window().statusView);
    const auto images = [&app] {
        QStringList names;
        for (QToolButton* button : {app.window().status, app.window().scan}) {
            names.append(Buttons::imageOf(button));
        }
        return names;
    };
    QCOMPARE(images(), (QStringList{u"status_on"_s, u"scan"_s}));
    app.window().scan->click();
    QCOMPARE(app.shown(), app.window().scanView);
    QCOMPARE(heldViews(app), QList<QWidget*>{app.window().scanView});
    QCOMPARE(images(), (QStringList{u"status"_s, u"scan_on"_s}));
    app.window().update->click();
    QCOMPARE(heldViews(app), QList<QWidget*>{app.window().updateView});
    QCOMPARE(Buttons::imageOf(app.window().update), u"update_on"_s);
    app.window().status->click();
    QCOMPARE(heldViews(app), QList<QWidget*>{app.window().statusView});
    QVERIFY(!app.window().scanView->isVisible());
    QVERIFY(!app.window().updateView->isVisible());
    app.window().browserClean->click();
    QCOMPARE(heldViews(app), QList<QWidget*>{app.window().browserCleanView});
    QCOMPARE(Buttons::imageOf(app.window().browserClean), u"clean_on"_s);
}

namespace {

// Keeps what the window would have notified.
class RecordingNotifier : public Notifier {
public:
    explicit RecordingNotifier(QStringList& said, QStringList* subtitles = nullptr)
        : said(said)
        , subtitles(subtitles)
    {}
    void notify(const QString& title, const QString& subtitle, const QString& text, const std::function<void()>&) override
    {
        said.append(title + u'|' + text);
        if (subtitles) {
            subtitles->append(subtitle);
        }
    }
    QStringList& said;
    QStringList* subtitles;
};

} // namespace

void TestWindow::liveDetectionInTheWindow()
{
    PrivateBus bus;
    QVERIFY(bus.isRunning());
    NotificationsRecorder service;
    QVERIFY(service.registerOn(bus.connect(u"notifications"_s)));
    App app;
    StatusView& status = *app.window().statusView;
    LiveDetection& live = app.delegate->liveDetection();
    // On at launch once access is granted.
    QVERIFY(live.isOn());
    QCOMPARE(Buttons::imageOf(status.enableLive), u"disable"_s);
    QCOMPARE(status.shield->property("imageName").toString(), u"shield_on"_s);
    QCOMPARE(status.headline->property("imageName").toString(), u"protected"_s);
    QCOMPARE(status.protectionState->text(), u"Protected"_s);

    // A listed application arrives: the alert in front with its path as the scanned system
    // names it, and one notification.
    QStringList notified;
    QStringList locations;
    app.delegate->setNotifier(std::make_unique<RecordingNotifier>(notified, &locations));
    LiveAlertWindow& alert = app.delegate->liveDetectedWindow();
    app.fixture.tree.dir(u"Applications/QuorvexTestApp.app/Contents"_s);
    QTRY_VERIFY_WITH_TIMEOUT(alert.isVisible(), 15000);
    QCOMPARE(alert.paths(), QStringList{app.fixture.tree.path(u"Applications/QuorvexTestApp.app"_s)});
    QCOMPARE(alert.applications->item(0)->text(), u"/Applications/QuorvexTestApp.app"_s);
    QCOMPARE(notified.size(), 1);
    QCOMPARE(locations.first(), u"Application Location: /Applications/QuorvexTestApp.app"_s);
    // A second one joins the same alert, chosen; only it is notified.
    app.fixture.tree.dir(u"Applications/Genieo.app/Contents"_s);
    QTRY_COMPARE_WITH_TIMEOUT(alert.paths().size(), 2, 15000);
    QCOMPARE(alert.heading->text(), u"Quorvex has identified 2 suspicious applications"_s);
    QCOMPARE(alert.chosenPath(), app.fixture.tree.path(u"Applications/Genieo.app"_s));
    QCOMPARE(notified.size(), 2);
    QCOMPARE(locations.last(), u"Application Location: /Applications/Genieo.app"_s);
    // Gone from the folder: it leaves the alert.
    QVERIFY(QDir(app.fixture.tree.path(u"Applications/Genieo.app"_s)).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(alert.paths().size(), 1, 15000);
    QCOMPARE(alert.heading->text(), u"Quorvex has identified a suspicious application"_s);
    QCOMPARE(notified.size(), 2);
    alert.hide();
    // While it is there the shield is not green, and the status says why.
    QCOMPARE(live.presentApplications(), QStringList{app.fixture.tree.path(u"Applications/QuorvexTestApp.app"_s)});
    QCOMPARE(status.shield->property("imageName").toString(), u"shield_off"_s);
    QCOMPARE(status.protectionState->text(), u"At risk"_s);
    QVERIFY(status.protectionText->text().contains(u"1 suspicious application is in the Applications folder"_s));
    // Threats a scan left count too.
    status.setRemainingThreats(2);
    QVERIFY(status.protectionText->text().contains(u"and 2 threats found by a scan remain"_s));
    status.setRemainingThreats(0);

    // The notification through the service on the bus.
    DesktopNotifier notifier(bus.connect(u"sender"_s));
    bool fellBack = false;
    notifier.notify(LiveDetection::notificationTitle(), u"Application Location: /Applications/X.app"_s,
                    LiveDetection::notificationText(), [&fellBack] { fellBack = true; });
    QTRY_COMPARE(service.received.size(), 1);
    QCOMPARE(service.received.first(), u"Quorvex has identified a suspicious application|Application Location: "
                                       "/Applications/X.app\nTarget: Applications Folder"_s);
    QVERIFY(!fellBack);

    // Switched off: the off images, and nothing reported.
    status.enableLive->click();
    QVERIFY(!live.isOn());
    QCOMPARE(Buttons::imageOf(status.enableLive), u"enable"_s);
    QCOMPARE(status.shield->property("imageName").toString(), u"shield_off"_s);
    QCOMPARE(status.protectionState->text(), u"Not protected"_s);
    app.fixture.tree.dir(u"Applications/Another.app"_s);
    QTest::qWait(4 * quickSettle.comparisonMs);
    QVERIFY(!app.delegate->liveDetectedWindow().isVisible());

    // Started again with the listed application already there: the protection's start checks
    // what the folder holds, so it is reported without any change to the folder.
    app.fixture.tree.dir(u"Applications/QuorvexTestApp.app/Contents"_s);
    app.start();
    QVERIFY(app.delegate->liveDetection().isOn());
    QTRY_VERIFY_WITH_TIMEOUT(app.delegate->liveDetectedWindow().isVisible(), 15000);
    QCOMPARE(app.delegate->liveDetectedWindow().paths(),
             QStringList{app.fixture.tree.path(u"Applications/QuorvexTestApp.app"_s)});
}

void TestWindow::updateSection()
{
    LocalHttpServer server;
    App app(true, {}, server.base().toString());
    server.writeFile(u"hash.check"_s, app.delegate->updateController().display().installedVersion.toUtf8());
    app.window().update->click();
    UpdateView& view = *app.window().updateView;
    view.updateButton->click();
    QTRY_COMPARE(view.label->text(), u"Your database is up to date"_s);
    QVERIFY(view.updateButton->isEnabled());
    // A new version whose download fails: the buttons come back, the reason is shown.
    server.writeFile(u"hash.check"_s, "another");
    server.setStatus(u"/temp.zip"_s, 404);
    view.updateButton->click();
    QTRY_VERIFY(view.label->text().startsWith(u"Update failed: "_s));
    QVERIFY(view.updateButton->isEnabled());
    QVERIFY(app.window().status->isEnabled());
}

void TestWindow::accessStep_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<bool>>("doneAfter");
    QTest::newRow("home, then applications") << QStringList{u"home"_s, u"apps"_s} << QList<bool>{false, true};
    QTest::newRow("applications, then home") << QStringList{u"apps"_s, u"home"_s} << QList<bool>{false, true};
    QTest::newRow("the whole disk alone") << QStringList{u"whole"_s} << QList<bool>{true};
    QTest::newRow("refused, then allowed") << QStringList{u"home-refused"_s, u"home"_s, u"apps"_s}
                                           << QList<bool>{false, false, true};
}

void TestWindow::accessStep()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, doneAfter);
    App app(false);
    AccessView& view = *app.window().allowView;
    QCOMPARE(app.shown(), &view);
    // Until the step is done, every section button only says why not.
    app.window().scan->click();
    QCOMPARE(closeAlert(), (QStringList{u"Access Required"_s,
                                         u"The application needs access to your files/folders in order to function properly. "
                                         "Allow your Home and Applications folders, or the Whole Disk, then press Continue."_s}));
    QCOMPARE(app.shown(), &view);

    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString& step = steps.at(i);
        const bool refuse = step.endsWith(u"-refused"_s);
        answerAccessPrompt(!refuse);
        QPushButton* button = step.startsWith(u"home"_s) ? view.home : step == u"apps"_s ? view.apps : view.whole;
        button->click();
        if (refuse) {
            QCOMPARE(closeAlert(), (QStringList{u"Access to your files/folder is needed"_s,
                                                 u"The application needs access to your home folder"_s}));
            QVERIFY(button->isEnabled());
        } else {
            // The question is a dialog opened beside the window: its answer comes back later.
            QTRY_VERIFY(!button->isEnabled());
            QCOMPARE(Buttons::imageOf(button), u"okAllow"_s);
            QVERIFY(button->text().endsWith(u"\nAllowed"_s));
        }
        QCOMPARE(view.done->isEnabled(), doneAfter.at(i));
        QCOMPARE(view.done->text(), u"Continue"_s);
    }
    if (steps == QStringList{u"whole"_s}) {
        QVERIFY(!view.home->isEnabled() && !view.apps->isEnabled());
        QCOMPARE(app.fixture.defaults->stringForKey(u"permisWholeHDD"_s), u"Permis"_s);
    }
    view.done->click();
    QCOMPARE(app.fixture.defaults->stringForKey(u"accessSandboxAcceptat"_s), u"Permis"_s);
    QCOMPARE(app.shown(), app.window().statusView);
    app.window().scan->click();
    QCOMPARE(app.shown(), app.window().scanView);
    // The next start goes straight to the status section.
    app.start();
    QCOMPARE(app.shown(), app.window().statusView);
    QVERIFY(!app.delegate->sectionsLocked());
}

void TestWindow::accessStepWithoutApplicationsFolder()
{
    // This machine's own system, say: no /Applications. The card says so; the home is enough.
    App app(false);
    QVERIFY(QDir(app.fixture.tree.path(u"Applications"_s)).removeRecursively());
    app.start();
    AccessView& view = *app.window().allowView;
    QCOMPARE(app.shown(), &view);
    QVERIFY(!view.apps->isEnabled());
    QCOMPARE(view.apps->text(), u"Applications Folder\nNot on this system"_s);
    QVERIFY(!view.done->isEnabled());
    answerAccessPrompt(true);
    view.home->click();
    QTRY_VERIFY(!view.home->isEnabled());
    QVERIFY(view.done->isEnabled());
    view.done->click();
    QCOMPARE(app.shown(), app.window().statusView);
}

namespace {


} // namespace

void TestWindow::quickScanFromTheButtonToTheTable()
{
    App app(true, twoFiles);
    // The window is not the one in use when the scan ends: a notification says what it found.
    QStringList notified;
    app.delegate->setNotifier(std::make_unique<RecordingNotifier>(notified));
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    QVERIFY(!app.window().isActiveWindow());
    app.delegate->session().setRulesDocument(app.fixture.rules(twoRules));
    app.window().scan->click();
    ScanView& scan = *app.window().scanView;
    QVERIFY(!scan.stopButton->isEnabled());
    scan.quickScanButton->click();
    // While it runs the scan buttons wait and the stop button is there.
    if (app.delegate->session().isScanning()) {
        QVERIFY(!scan.quickScanButton->isEnabled());
        QVERIFY(scan.stopButton->isEnabled());
        QCOMPARE(scan.statusText->text(), u"Scan in progress"_s);
    }
    QTRY_VERIFY_WITH_TIMEOUT(app.shown() == app.window().resultsView, 20000);
    ResultsView& results = *app.window().resultsView;
    QCOMPARE(results.detectionSummary->text(), u"We have detected: 2 viruses hidden into your Mac"_s);
    QAbstractItemModel& model = *results.customTable->model();
    QTRY_COMPARE(model.rowCount(), 2);
    // Paths as the scanned system names them, its root named once above them.
    QCOMPARE(model.index(0, ResultsModel::File).data().toString(), u"/Users/ana/Library/LaunchAgents/one.plist"_s);
    QVERIFY(results.systemRoot->isVisibleTo(&results));
    QVERIFY(results.systemRoot->text().endsWith(app.fixture.tree.root()));
    QCOMPARE(model.index(1, ResultsModel::Malware).data().toString(), u"Adware.Two"_s);
    QCOMPARE(results.deleteButton->text(), u"Quarantine All (2)"_s);
    QVERIFY(scan.quickScanButton->isEnabled());
    QVERIFY(app.window().statusView->lastScan->text().contains(u"We have detected: 2"_s));
    QCOMPARE(notified, QStringList{u"Quorvex found 2 threats|We have detected: 2 viruses hidden into your Mac"_s});

    // Closing the results goes back to the scan section; a clean scan says so there.
    results.closeButton->click();
    QCOMPARE(app.shown(), app.window().scanView);
}

void TestWindow::engineScansFromTheButtons()
{
    App app(true, twoFiles + QStringList{u"Users/ana/Downloads/eicar.com="_s + QString::fromLatin1(eicar),
                                         u"Users/ana/Library/Application Support/tool.bin=a clean program"_s});
    ScanSession& session = app.delegate->session();
    session.engine().setSystemSignatures(false);
    // A rule also names the file the engine finds.
    session.setRulesDocument(app.fixture.rules(
        twoRules + "<virus name=\"Rule.Eicar\"><item tipul=\"locatia\" undeSaCaut=\"home\">Downloads/eicar.com</item></virus>"));
    app.window().scan->click();
    ScanView& scan = *app.window().scanView;

    // The full scan offers the home folder and its ancestors; the home folder is chosen.
    QStringList offered;
    answerDialog(u"fullScanPanel"_s, [&offered](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>(u"choices"_s);
        for (int i = 0; i < list->count(); ++i) {
            offered.append(list->item(i)->text());
        }
        list->setCurrentRow(list->count() - 1);
        dialog->findChild<QPushButton*>(u"startScan"_s)->click();
    });
    scan.fullScanButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(app.shown() == app.window().resultsView, 60000);
    // Named as the scanned system names them.
    QCOMPARE(offered, (QStringList{u"/"_s, u"/Users"_s, u"/Users/ana"_s}));
    // One row for the file both found, with both names, trimmed; counted once.
    QAbstractItemModel& model = *app.window().resultsView->customTable->model();
    QTRY_COMPARE(model.rowCount(), 3);
    QCOMPARE(session.results().resultRows().size(), 4);
    QCOMPARE(app.window().resultsView->detectionSummary->text(), u"We have detected: 3 viruses hidden into your Mac"_s);
    const QModelIndexList eicarRow =
        model.match(model.index(0, ResultsModel::File), Qt::DisplayRole, u"/Users/ana/Downloads/eicar.com"_s);
    QCOMPARE(eicarRow.size(), 1);
    QStringList names = eicarRow.first().siblingAtColumn(ResultsModel::Malware).data().toString().split(u", "_s);
    names.sort();
    QCOMPARE(names, (QStringList{u"Quorvex.Test.Eicar.UNOFFICIAL"_s, u"Rule.Eicar"_s}));

    // The custom scan: a folder, from the file dialog.
    app.window().resultsView->closeButton->click();
    const QString downloads = app.fixture.tree.path(u"Users/ana/Downloads"_s);
    answerDialog(u"scanPanel"_s, [&downloads](QDialog* dialog) {
        // Typed into the name field, as a user may: the list fills in its own time.
        dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(downloads);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    scan.customScanButton->menu()->actions().first()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!session.isScanning() && app.shown() == app.window().resultsView, 60000);
    QCOMPARE(session.engine().target(), downloads);
    QCOMPARE(session.detections().snapshot(),
             QStringList{downloads + u"/eicar.com: Quorvex.Test.Eicar.UNOFFICIAL "_s});

    // A folder with nothing in it the engine knows: said of that folder, not of the whole Mac.
    app.window().resultsView->closeButton->click();
    // A picture, beside the launch agent's property list.
    app.fixture.tree.file(u"Users/ana/Library/Photos/beach.jpg"_s, "jpeg");
    const QString library = app.fixture.tree.path(u"Users/ana/Library"_s);
    answerDialog(u"scanPanel"_s, [&library](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(library);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    scan.customScanButton->menu()->actions().first()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!session.isScanning(), 60000);
    QCOMPARE(app.shown(), app.window().scanView);
    QCOMPARE(scan.resultMessage->text(), u"No threats found in Library"_s);
    QCOMPARE(scan.resultMessage->property("warning").toBool(), false);
    QCOMPARE(scan.resultMessage->property("clean").toBool(), true);
    // A file the full scan found clean is not read again; what the engine leaves out by type is
    // said beside it, and does not make the scan incomplete.
    QVERIFY(scan.resultNote->isVisibleTo(&scan));
    QVERIFY2(scan.resultNote->text().startsWith(
                 (app.fixture.tree.keepsChangeTimes()
                      ? u"1 unchanged file was not read again: the same signatures found it clean before. "_s
                      : QString()) +
                 u"2 files were left out by their type (pictures"_s),
             qPrintable(scan.resultNote->text()));
    QCOMPARE(scan.progressPercent->text(), QString());

    // A file larger than the engine reads: not clean, said in the warning colour, named.
    const QString large = app.fixture.tree.file(u"Users/ana/Movies/large.mov.bin"_s, QByteArray(qsizetype(2) << 20, 'm'));
    const QString movies = app.fixture.tree.path(u"Users/ana/Movies"_s);
    answerDialog(u"scanPanel"_s, [&movies](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(movies);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    scan.customScanButton->menu()->actions().first()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!session.isScanning(), 60000);
    QCOMPARE(scan.resultMessage->text(),
             u"No threats found in what could be scanned; 1 file was larger than the engine reads"_s);
    QCOMPARE(scan.resultMessage->property("warning").toBool(), true);
    QCOMPARE(scan.resultMessage->toolTip(), large + u" — larger than the engine reads"_s);
    QVERIFY(!scan.resultNote->isVisibleTo(&scan));
}

void TestWindow::theEngineKeptLoadedWithTheWindow()
{
    App app(true, {u"Users/ana/Downloads/eicar.com="_s + QString::fromLatin1(eicar),
                   u"Users/ana/Downloads/marked.bin=header QUORVEX-WINDOW-MARK trailer"_s});
    ScanSession& session = app.delegate->session();
    StatusView& status = *app.window().statusView;
    const auto engineText = [&status] { return status.findChild<QLabel*>(u"engineState"_s)->text(); };
    // Started at launch: loading until it answers, then what it holds.
    QCOMPARE(engineText(), u"Engine loading…"_s);
    QTRY_VERIFY_WITH_TIMEOUT(engineText().startsWith(u"Ready — "_s), 60000);
    EngineService service = session.engine().engineService();
    const EngineServiceStatus loaded = service.status();
    QCOMPARE(loaded.state, EngineServiceStatus::State::ready);

    // A custom scan uses it, and leaves it loaded.
    const QString downloads = app.fixture.tree.path(u"Users/ana/Downloads"_s);
    app.window().scan->click();
    answerDialog(u"scanPanel"_s, [&downloads](QDialog* dialog) {
        dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(downloads);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    app.window().scanView->customScanButton->menu()->actions().first()->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!session.isScanning() && app.shown() == app.window().resultsView, 60000);
    QCOMPARE(session.detections().snapshot(), QStringList{downloads + u"/eicar.com: Quorvex.Test.Eicar.UNOFFICIAL "_s});
    QCOMPARE(service.status().pid, loaded.pid);

    // A signature file dropped into the store: loaded again without a restart.
    const QString added = DatabaseStore::of(app.fixture.process).engineFolder() + u"/window.ndb"_s;
    auto removeAdded = qScopeGuard([&added] { QFile::remove(added); });
    QFile custom(added);
    QVERIFY(custom.open(QIODevice::WriteOnly));
    custom.write("Quorvex.Test.Window:0:*:" + QByteArray("QUORVEX-WINDOW-MARK").toHex() + "\n");
    custom.close();
    QTRY_VERIFY_WITH_TIMEOUT(service.status().signatures == loaded.signatures + 1, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(engineText().startsWith(u"Ready — "_s), 30000);
    QCOMPARE(service.status().pid, loaded.pid);

    // Off in the settings: ended, and scans start an engine process each; on again: loaded.
    QCheckBox* keep = app.delegate->settingsWindow().keepEngineLoaded;
    QVERIFY(keep->isChecked());
    keep->click();
    QCOMPARE(app.fixture.defaults->stringForKey(u"engine"_s), u"clamscan"_s);
    QCOMPARE(service.status().state, EngineServiceStatus::State::stopped);
    QCOMPARE(engineText(), u"A new engine process for each scan (see Settings)"_s);
    keep->click();
    QTRY_VERIFY_WITH_TIMEOUT(engineText().startsWith(u"Ready — "_s), 60000);

    // It ends with the window that started it.
    app.delegate.reset();
    QCOMPARE(service.status().state, EngineServiceStatus::State::stopped);
    QVERIFY(!QFileInfo::exists(service.folder()));
}

void TestWindow::endRequestsEndTheProgramAndItsEngine()
{
    // The program itself, as a terminal or the session runs it.
    const QString program = qEnvironmentVariable("QUORVEX_APP");
    if (program.isEmpty()) {
        QSKIP("QUORVEX_APP names no window program");
    }
    QTemporaryDir home;
    QTemporaryDir engines;
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"QUORVEX_ENGINE_DIR"_s, engines.path());
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    for (const int request : {SIGTERM, SIGINT}) {
        // The second time as from su, ssh or cron: no session set a runtime folder, and nothing
        // is said of it.
        if (request == SIGINT) {
            environment.remove(u"XDG_RUNTIME_DIR"_s);
        }
        QProcess window;
        window.setProcessEnvironment(environment);
        window.start(program, QStringList());
        QVERIFY(window.waitForStarted());
        // Once its engine answers.
        const auto enginePid = [&engines] {
            const QStringList folders = QDir(engines.path()).entryList({u"quorvex-engine-*"_s}, QDir::Dirs);
            if (folders.isEmpty() || !QFileInfo::exists(engines.filePath(folders.first() + u"/clamd.sock"_s))) {
                return qint64(0);
            }
            QFile pid(engines.filePath(folders.first() + u"/clamd.pid"_s));
            return pid.open(QIODevice::ReadOnly) ? pid.readAll().trimmed().toLongLong() : qint64(0);
        };
        QTRY_VERIFY_WITH_TIMEOUT(enginePid() > 0, 60000);
        const qint64 engine = enginePid();
        QCOMPARE(::kill(pid_t(window.processId()), request), 0);
        QVERIFY(window.waitForFinished(15000));
        QCOMPARE(window.exitStatus(), QProcess::NormalExit);
        QCOMPARE(window.exitCode(), 0);
        QVERIFY(!ProcessInfo::isAlive(engine));
        QVERIFY(QDir(engines.path()).isEmpty());
        const QByteArray said = window.readAllStandardError();
        QVERIFY2(!said.contains("XDG_RUNTIME_DIR"), said.constData());
    }
}

void TestWindow::persistenceInTheWindow()
{
    const QByteArray agent = "<plist version=\"1.0\"><dict><key>Label</key><string>com.example.%1</string><key>Program</key>"
                             "<string>/Users/ana/bin/helper</string><key>RunAtLoad</key><true/></dict></plist>";
    App app(true, {u"Users/ana/bin/helper=#!/bin/sh"_s,
                   u"Users/ana/Library/LaunchAgents/com.example.kept.plist="_s + QString::fromUtf8(agent).arg(u"kept"_s),
                   u"Library/LaunchDaemons/com.example.gone.plist="_s + QString::fromUtf8(agent).arg(u"gone"_s)});
    PersistenceView& view = *app.window().persistenceView;
    app.window().persistence->click();
    QCOMPARE(app.shown(), &view);
    QTRY_COMPARE(view.table->rowCount(), 2);
    QCOMPARE(view.summary->text(), u"2 items start on their own · 2 not vouched for · 0 flagged"_s);
    QCOMPARE(view.table->item(0, 0)->text(), u"com.example.kept"_s);
    QCOMPARE(view.table->item(0, 2)->text(), u"/Users/ana/bin/helper"_s);
    QCOMPARE(view.table->item(0, 3)->text(), u"unsigned"_s);
    QCOMPARE(view.table->item(0, 4)->text(), u"Unsigned"_s);
    QVERIFY(!view.quarantine->isEnabled());

    // Always allowed: on the allow-list, bound to the item.
    view.table->selectRow(0);
    QVERIFY(view.allow->isEnabled());
    view.allow->click();
    QCOMPARE(view.message->text(), u"/Users/ana/Library/LaunchAgents/com.example.kept.plist is always allowed."_s);
    QString problem;
    const std::optional<QList<AllowEntry>> allowed = AllowList(app.fixture.process.applicationDataFolder).entries(&problem);
    QVERIFY2(allowed && allowed->size() == 1, qPrintable(problem));

    // Quarantined: gone from the disk and from the list.
    view.table->selectRow(1);
    view.quarantine->click();
    const QString daemon = app.fixture.tree.path(u"Library/LaunchDaemons/com.example.gone.plist"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(daemon), 10000);
    closeAlert();
    QTRY_COMPARE(view.table->rowCount(), 1);

    // With real-time protection on, a new agent raises the alert and a notification, once.
    QStringList notified;
    app.delegate->setNotifier(std::make_unique<RecordingNotifier>(notified));
    QVERIFY(app.delegate->liveDetection().isOn());
    const QString written = app.fixture.tree.file(u"Users/ana/new.tmp"_s, QString::fromUtf8(agent).arg(u"new"_s).toUtf8());
    QVERIFY(QFile::rename(written, app.fixture.tree.path(u"Users/ana/Library/LaunchAgents/com.example.new.plist"_s)));
    auto* alert = app.window().findChild<PersistenceAlertWindow*>(u"persistenceAlert"_s);
    QVERIFY(alert);
    QTRY_VERIFY_WITH_TIMEOUT(alert->isVisible(), 15000);
    const QString text = u"New launch agent: com.example.new — runs /Users/ana/bin/helper, not signed"_s;
    QCOMPARE(alert->description->text(), text);
    QCOMPARE(notified, QStringList{u"Something new will start on its own|"_s + text});
    alert->allow->click();
    QVERIFY(!alert->isVisible());
    QCOMPARE(AllowList(app.fixture.process.applicationDataFolder).entries(&problem)->size(), 2);
    // Said once: the next alert is the next item's.
    const QString another = app.fixture.tree.file(u"Users/ana/another.tmp"_s, QString::fromUtf8(agent).arg(u"another"_s).toUtf8());
    QVERIFY(QFile::rename(another, app.fixture.tree.path(u"Users/ana/Library/LaunchAgents/com.example.another.plist"_s)));
    QTRY_COMPARE_WITH_TIMEOUT(notified.size(), 2, 15000);
    QVERIFY2(notified.last().contains(u"com.example.another"_s), qPrintable(notified.last()));
}

void TestWindow::keyboardFromStartToRemainingThreats()
{
    App app(false, twoFiles);
    app.delegate->session().setRulesDocument(app.fixture.rules(twoRules));
    app.delegate->firstRunWindow().findChild<QPushButton*>(u"closeFirstRunWindow"_s)->click();
    MainWindow& window = app.window();
    const auto press = [](QWidget* widget, Qt::Key key = Qt::Key_Return) {
        widget->setFocus();
        QTest::keyClick(widget, key);
    };
    // Every control that shows no words is named for those who cannot see its image.
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (button->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        QVERIFY2(!button->text().isEmpty() || !button->accessibleName().isEmpty(),
                 qPrintable(button->objectName() + u" "_s + QString::fromLatin1(button->metaObject()->className()) + u" in "_s + button->parentWidget()->objectName()));
    }

    // The access step: the whole disk, then Continue, each with Enter.
    AccessView& access = *window.allowView;
    // The question offers folders of the scanned system only, never the disk above its root.
    QStringList offered;
    answerDialog(u"accessPrompt"_s, [&offered](QDialog* dialog) {
        auto* list = dialog->findChild<QListWidget*>(u"choices"_s);
        for (int i = 0; i < list->count(); ++i) {
            offered.append(list->item(i)->text());
        }
        dialog->findChild<QPushButton*>(u"allow"_s)->click();
    });
    press(access.whole);
    QTRY_VERIFY(!offered.isEmpty());
    QCOMPARE(offered, QStringList{u"/"_s});
    QTRY_VERIFY(access.done->isEnabled());
    QCOMPARE(window.focusWidget(), access.done);
    QTest::keyClick(access.done, Qt::Key_Return);
    QTRY_COMPARE(app.shown(), window.statusView);

    // The scan section and the quick scan.
    press(window.scan);
    QTRY_COMPARE(app.shown(), window.scanView);
    press(window.scanView->quickScanButton);
    QTRY_VERIFY_WITH_TIMEOUT(app.shown() == window.resultsView, 20000);
    ResultsView& results = *window.resultsView;
    QTRY_COMPARE(results.customTable->model()->rowCount(), 2);

    // Space marks the first row; Tab leaves the table for the removal button; Enter presses it.
    press(results.customTable, Qt::Key_Space);
    QCOMPARE(results.deleteButton->text(), u"Quarantine Selected (1)"_s);
    QTest::keyClick(results.customTable, Qt::Key_Tab);
    QCOMPARE(window.focusWidget(), results.deleteButton);
    QTest::keyClick(results.deleteButton, Qt::Key_Return);
    QCOMPARE(closeAlert(), (QStringList{u"Threats remain"_s, u"Removed 1 of 2; 1 remains."_s}));
    QCOMPARE(app.shown(), window.resultsView);
    QTRY_COMPARE(results.customTable->model()->rowCount(), 1);

    // Elsewhere and back: the status section leads back to the threat that remains.
    press(window.status);
    QTRY_COMPARE(app.shown(), window.statusView);
    QVERIFY(window.statusView->threatsCard->isVisibleTo(window.statusView));
    press(window.statusView->reviewThreats);
    QTRY_COMPARE(app.shown(), window.resultsView);
    QCOMPARE(results.customTable->model()->index(0, ResultsModel::File).data().toString(),
             u"/Users/ana/Downloads/.two"_s);
}

void TestWindow::tabWalksEverySection()
{
    App app;
    MainWindow& window = app.window();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // What Tab should reach in `area`: every control shown and usable that takes focus by Tab.
    const auto controls = [](QWidget* area) {
        QSet<QWidget*> found;
        for (QWidget* widget : area->findChildren<QWidget*>()) {
            if (widget->isVisibleTo(area) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) != 0 &&
                widget->focusProxy() == nullptr) {
                found.insert(widget);
            }
        }
        return found;
    };
    // Tab from where focus is until it leaves `area`: each stop once, in order.
    const auto walk = [](QWidget* area) {
        QList<QWidget*> stops;
        while (stops.size() < 60 && area->isAncestorOf(area->window()->focusWidget())) {
            QWidget* focus = area->window()->focusWidget();
            if (stops.contains(focus)) {
                break;
            }
            stops.append(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        return stops;
    };
    const QList<std::pair<QToolButton*, QWidget*>> sections{
        {window.status, window.statusView},         {window.scan, window.scanView},
        {window.history, window.historyView},       {window.persistence, window.persistenceView},
        {window.quarantine, window.quarantineView}, {window.browserClean, window.browserCleanView},
        {window.update, window.updateView}};
    for (const auto& [button, view] : sections) {
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Return);
        QTRY_COMPARE(app.shown(), view);
        if (controls(view).isEmpty()) {
            // Nothing to use here yet (no browser installed): the keyboard stays in the sidebar.
            continue;
        }
        // The section that opened has the focus, at its first control: Enter acts there.
        QTRY_VERIFY2(view->isAncestorOf(window.focusWidget()), qPrintable(view->objectName()));
        const QList<QWidget*> stops = walk(view);
        // Every control once, a table a single stop, and then out of the section.
        QCOMPARE(QSet<QWidget*>(stops.cbegin(), stops.cend()), controls(view));
        QVERIFY2(!view->isAncestorOf(window.focusWidget()), qPrintable(view->objectName()));
    }

    // The settings open at their first control and Tab follows the layout to Close.
    app.delegate->showSettings();
    SettingsWindow& settings = app.delegate->settingsWindow();
    QVERIFY(QTest::qWaitForWindowActive(&settings));
    QCOMPARE(settings.focusWidget(), settings.startAtLogin);
    const QList<QWidget*> stops = walk(&settings);
    QCOMPARE(QSet<QWidget*>(stops.cbegin(), stops.cend()), controls(&settings));
    QVERIFY(stops.indexOf(settings.applySchedule) < stops.indexOf(settings.allowList));
    QCOMPARE(stops.last(), settings.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close));
    settings.close();
}

void TestWindow::missingHelpersAreSaid()
{
    // No opener, no terminal, no file manager on this search path: every action says so.
    QTemporaryDir emptyPath;
    const QByteArray path = qgetenv("PATH");
    const QByteArray terminal = qgetenv("TERMINAL");
    qputenv("PATH", QFile::encodeName(emptyPath.path()));
    qunsetenv("TERMINAL");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", path);
        qputenv("TERMINAL", terminal);
    });
    App app;
    app.delegate->privacyPolicy();
    QStringList alert = closeAlert();
    QCOMPARE(alert.value(0), u"The page was not opened"_s);
    QVERIFY2(alert.value(1).startsWith(u"No web browser could be opened: xdg-open is not installed"_s),
             qPrintable(alert.value(1)));

    app.delegate->supportWindow().noReport->click();
    alert = closeAlert();
    QCOMPARE(alert.value(0), u"The e-mail to support was not started"_s);
    QVERIFY2(alert.value(1).startsWith(u"No mail program could be opened"_s), qPrintable(alert.value(1)));

    UndeletableItems& undeletable = app.delegate->undeletable();
    undeletable.openTerminalHere();
    alert = closeAlert();
    QCOMPARE(alert.value(0), u"No terminal was opened"_s);
    QVERIFY(alert.value(1).startsWith(u"No terminal program was found"_s));
    undeletable.setSelectedRow(-1);
    undeletable.showInFileManager();
    QCOMPARE(closeAlert().value(0), u"Nothing is selected"_s);
}

void TestWindow::closingWithProtectionOnAsksOnce()
{
    App app;
    QVERIFY(app.delegate->liveDetection().isOn());
    // No tray: closing would end the protection, so it asks; keeping it hides the window.
    QVERIFY(!app.window().close());
    auto* question = visibleDialog<QMessageBox>(u"closeQuestion"_s);
    QVERIFY(question);
    question->findChild<QPushButton*>(u"keepProtecting"_s)->click();
    QTRY_VERIFY(!app.window().isVisible());
    QVERIFY(app.delegate->liveDetection().isOn());
    QCOMPARE(app.fixture.defaults->stringForKey(u"closeWithProtection"_s), u"background"_s);
    // Remembered: no question the next time.
    app.delegate->showMainWindow();
    QVERIFY(!app.window().close());
    QVERIFY(!visibleDialog<QMessageBox>(u"closeQuestion"_s));
    QVERIFY(!app.window().isVisible());
    // The settings show the answer, and change it back to asking.
    app.delegate->showMainWindow();
    app.delegate->showSettings();
    QComboBox& choice = *app.delegate->settingsWindow().closeChoice;
    QCOMPARE(choice.currentText(), u"Keep protecting in the background"_s);
    choice.setCurrentIndex(0);
    emit choice.activated(0);
    app.delegate->settingsWindow().close();
    QVERIFY(!app.window().close());
    question = visibleDialog<QMessageBox>(u"closeQuestion"_s);
    QVERIFY(question);
    question->findChild<QPushButton*>(u"keepProtecting"_s)->click();
    // Protection off: the window simply closes.
    app.delegate->showMainWindow();
    app.window().statusView->enableLive->click();
    QVERIFY(!app.delegate->liveDetection().isOn());
    QVERIFY(app.window().close());
}

void TestWindow::browserCleanInTheWindow()
{
    const auto bundle = [](const QString& name, const QString& identifier) {
        return u"Applications/%1.app/Contents/Info.plist=<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
               "<key>CFBundleIdentifier</key><string>%2</string></dict></plist>"_s.arg(name, identifier);
    };
    App app(true, {bundle(u"Firefox"_s, u"org.mozilla.firefox"_s), bundle(u"Chrome"_s, u"com.google.Chrome"_s),
                   u"Users/ana/Library/Application Support/Firefox/Profiles/p1/extensions/bad.xpi=x"_s});
    app.delegate->browserCleaner().setRunningSource(
        [] { return QList<RunningApplications::Application>{{u"Google Chrome"_s, u"/opt/chrome"_s}}; });
    // As the section opens, each browser's state: running, not installed; nothing chosen yet.
    app.window().browserClean->click();
    CleanBrowserView& view = *app.window().browserCleanView;
    QCOMPARE(view.safariText->text(), u"not installed"_s);
    QVERIFY(!view.safariButton->isEnabled());
    QVERIFY(view.chromeText->text().startsWith(u"running"_s));
    QVERIFY(!view.restore->isEnabled());

    // Firefox chosen: the clean lists what it removes first, and removes only once agreed.
    view.firefoxButton->click();
    QVERIFY(view.restore->isEnabled());
    view.restore->click();
    auto* question = visibleDialog<QMessageBox>(u"cleanConfirmation"_s);
    QVERIFY(question);
    QVERIFY(question->informativeText().contains(u"<p>/Users/ana/Library/Application Support/Firefox/Profiles/p1/extensions"_s));
    const QString extension = app.fixture.tree.path(u"Users/ana/Library/Application Support/Firefox/Profiles/p1/extensions/bad.xpi"_s);
    question->button(QMessageBox::Cancel)->click();
    QTest::qWait(50);
    QVERIFY(QFileInfo::exists(extension));
    view.restore->click();
    visibleDialog<QMessageBox>(u"cleanConfirmation"_s)->findChild<QPushButton*>(u"confirmClean"_s)->click();
    QMessageBox* done = nullptr;
    QTRY_VERIFY((done = visibleDialog<QMessageBox>(u"alert"_s)) != nullptr);
    QCOMPARE(done->icon(), QMessageBox::Information);
    QCOMPARE(closeAlert().value(0), u"Clean complete"_s);
    QVERIFY(!QFileInfo::exists(extension));
}

void TestWindow::scansKeptInTheHistory()
{
    App app(true, {u"Users/ana/Library/LaunchAgents/one.plist=x"_s});
    app.delegate->session().setRulesDocument(app.fixture.rules(twoRules));
    app.delegate->scanAction();
    app.window().scanView->quickScanButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(app.shown() == app.window().resultsView, 20000);
    ScanHistory history(app.fixture.data.path());
    QString problem;
    QTRY_COMPARE(history.scans(0, &problem).value_or(QList<HistoryScan>()).size(), 1);
    QCOMPARE(history.scans(0, &problem)->first().detectionCount, 1);

    // A second scan finds one more: it alone is marked new.
    app.fixture.tree.file(u"Users/ana/Downloads/.two"_s, "x");
    app.delegate->scanAction();
    app.window().scanView->quickScanButton->click();
    QAbstractItemModel& model = *app.window().resultsView->customTable->model();
    QTRY_VERIFY_WITH_TIMEOUT(!app.delegate->session().isScanning() && model.rowCount() == 2, 20000);
    QCOMPARE(model.index(0, ResultsModel::Malware).data().toString(), u"Adware.One"_s);
    QCOMPARE(model.index(1, ResultsModel::Malware).data().toString(), u"Adware.Two (new)"_s);

    // What the allow-list and the removal did is kept with the scan.
    ResultsView& results = *app.window().resultsView;
    const QModelIndex second = model.index(1, ResultsModel::File);
    QTest::mouseClick(results.customTable->viewport(), Qt::LeftButton, {}, results.customTable->visualRect(second).center());
    results.allowButton->click();
    results.deleteButton->click();
    QCOMPARE(closeAlert().value(0), u"Moved into the quarantine"_s);
    const std::optional<QList<HistoryScan>> scans = history.scans(0, &problem);
    QCOMPARE(scans->size(), 2);
    const std::optional<HistoryScan> last = history.scan(scans->first().id, &problem);
    QCOMPARE(last->detections.size(), 2);
    QCOMPARE(last->detections.at(0).state, u"quarantined"_s);
    QCOMPARE(last->detections.at(1).state, u"allowed"_s);
    QVERIFY(!last->detections.at(0).isNew);
    QVERIFY(last->detections.at(1).isNew);

    // The History section: the scans newest first, a point per scan, the chosen one's detections.
    app.window().history->click();
    HistoryView& view = *app.window().historyView;
    QCOMPARE(app.shown(), &view);
    QCOMPARE(view.scans->rowCount(), 2);
    QCOMPARE(view.scans->item(0, 3)->text(), u"2"_s);
    const auto pointsDrawn = [&] {
        return qobject_cast<QXYSeries*>(view.chart->chart()->series().first())->count();
    };
    QCOMPARE(pointsDrawn(), 2);
    view.scans->selectRow(0);
    QCOMPARE(view.detections->rowCount(), 2);
    QCOMPARE(view.detections->item(1, 1)->text(), u"Adware.Two (new)"_s);
    QCOMPARE(view.detections->item(1, 2)->text(), u"allowed"_s);
    // A scan another program records (the schedule, the command line) shows up without a click.
    HistoryScan elsewhere = *history.scan(scans->last().id, &problem);
    elsewhere.scheduled = true;
    QVERIFY(history.record(elsewhere, &problem));
    QTRY_COMPARE_WITH_TIMEOUT(view.scans->rowCount(), 3, 8000);
    QCOMPARE(view.scans->item(0, 1)->text(), u"Quick (scheduled)"_s);
    QCOMPARE(view.detections->item(1, 2)->text(), u"allowed"_s);
    QCOMPARE(pointsDrawn(), 3);
    // The next start's status names the newest scan of the history, the one recorded elsewhere.
    app.start();
    QVERIFY2(app.window().statusView->lastScan->text().endsWith(u"We have detected: 1 virus hidden into your Mac"_s),
             qPrintable(app.window().statusView->lastScan->text()));
}

void TestWindow::scheduleInTheSettings()
{
    App app;
    QTemporaryDir config;
    app.fixture.process.configFolder = config.path();
    app.fixture.process.commandLineProgram = qEnvironmentVariable("QUORVEX_CLI");
    app.start();
    app.delegate->showSettings();
    SettingsWindow& settings = app.delegate->settingsWindow();
    QCOMPARE(settings.scheduleState->text(), u"No scan is scheduled."_s);
    QVERIFY(!settings.scheduleTime->isEnabled());

    // A weekly full scan of the home folder: the units are written, and read back as set.
    settings.scheduleKind->setCurrentIndex(2);
    settings.scheduleFrequency->setCurrentIndex(1);
    settings.scheduleTime->setTime(QTime(6, 15));
    settings.applySchedule->click();
    const QString described = u"full scan of /Users/ana, weekly on Monday at 06:15"_s;
    QTRY_VERIFY2_WITH_TIMEOUT(settings.scheduleState->text().startsWith(u"Scheduled: "_s + described), qPrintable(settings.scheduleState->text()), 10000);
    QVERIFY(settings.scheduleState->text().contains(u"next login"_s));
    const QString timer = config.path() + u"/systemd/user/quorvex-scan.timer"_s;
    QVERIFY(QFileInfo::exists(timer));
    // A time typed as a user types it, reaching the field with Tab.
    settings.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&settings));
    settings.scheduleTime->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(settings.scheduleTime, u"09:30"_s);
    QCOMPARE(settings.scheduleTime->time(), QTime(9, 30));
    app.start();
    app.delegate->showSettings();
    SettingsWindow& again = app.delegate->settingsWindow();
    QCOMPARE(again.scheduleKind->currentIndex(), 2);
    QCOMPARE(again.scheduleTime->time(), QTime(6, 15));

    // Off removes what it wrote, and nothing else.
    again.scheduleKind->setCurrentIndex(0);
    again.applySchedule->click();
    QTRY_COMPARE_WITH_TIMEOUT(again.scheduleState->text(), u"No scan is scheduled."_s, 10000);
    QVERIFY(QDir(config.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

void TestWindow::removalThroughTheButtons_data()
{
    QTest::addColumn<bool>("selectFirst");
    QTest::addColumn<QString>("askReview");
    QTest::addColumn<bool>("permanent");
    QTest::newRow("remove all, review not answered") << false << QString() << false;
    QTest::newRow("remove the selection, review declined") << true << u"noReview"_s << false;
    QTest::newRow("delete all for good, asked first") << false << u"noReview"_s << true;
}

void TestWindow::removalThroughTheButtons()
{
    QFETCH(bool, selectFirst);
    QFETCH(QString, askReview);
    QFETCH(bool, permanent);
    App app(true, twoFiles);
    if (!askReview.isEmpty()) {
        (void)app.fixture.defaults->setString(u"askReview"_s, askReview);
    }
    if (permanent) {
        QVERIFY(app.fixture.defaults->setRemoval(Settings::Removal::Delete));
    }
    makeReviewDue(app);
    scanToResults(app);
    if (QTest::currentTestFailed()) {
        return;
    }
    ResultsView& results = *app.window().resultsView;
    StatusView& status = *app.window().statusView;
    if (selectFirst) {
        const QModelIndex first = results.customTable->model()->index(0, ResultsModel::File);
        QTest::mouseClick(results.customTable->viewport(), Qt::LeftButton, {},
                          results.customTable->visualRect(first).center());
        QCOMPARE(results.deleteButton->text(), u"Quarantine Selected (1)"_s);
        QCOMPARE(first.siblingAtColumn(ResultsModel::Marker).data(Qt::CheckStateRole).value<Qt::CheckState>(),
                 Qt::Checked);
        QCOMPARE(first.siblingAtColumn(ResultsModel::Marker).data(Qt::ToolTipRole).toString(),
                 u"Selected for removal"_s);
    }
    if (permanent) {
        // Deleting for good is asked first, naming how many; cancelled, nothing goes.
        QCOMPARE(results.deleteButton->text(), u"Delete All (2)"_s);
        QString question;
        answerDialog(u"confirmPermanentRemoval"_s, [&question](QDialog* dialog) {
            question = static_cast<QMessageBox*>(dialog)->text();
            dialog->reject();
        });
        results.deleteButton->click();
        QTRY_COMPARE(question, u"Delete 2 items permanently?"_s);
        QVERIFY(QFileInfo::exists(app.fixture.tree.path(u"Users/ana/Library/LaunchAgents/one.plist"_s)));
        answerDialog(u"confirmPermanentRemoval"_s, [](QDialog* dialog) {
            for (QAbstractButton* button : static_cast<QMessageBox*>(dialog)->buttons()) {
                if (button->text() == u"Delete Permanently"_s) {
                    button->click();
                }
            }
        });
    }
    results.deleteButton->click();
    const QStringList alert = closeAlert();
    QVERIFY(!QFileInfo::exists(app.fixture.tree.path(u"Users/ana/Library/LaunchAgents/one.plist"_s)));
    QCOMPARE(QFileInfo::exists(app.fixture.tree.path(u"Users/ana/Downloads/.two"_s)), selectFirst);
    QVERIFY(QFileInfo::exists(app.fixture.tree.path(u"Users/ana/Downloads/keep"_s)));
    if (selectFirst) {
        // One of two removed: said as it is, and the other stays in view, also on the status
        // section, until it goes too.
        QCOMPARE(alert, (QStringList{u"Threats remain"_s, u"Removed 1 of 2; 1 remains."_s}));
        QCOMPARE(app.shown(), app.window().resultsView);
        QTRY_COMPARE(results.customTable->model()->rowCount(), 1);
        QCOMPARE(results.deleteButton->text(), u"Quarantine All (1)"_s);
        QVERIFY(!app.delegate->feedback().review()->isVisible());
        results.closeButton->click();
        app.window().status->click();
        QCOMPARE(app.shown(), app.window().statusView);
        QVERIFY(status.threatsCard->isVisibleTo(&status));
        QCOMPARE(status.threatsRemain->text(), u"1 threat remains"_s);
        status.reviewThreats->click();
        QCOMPARE(app.shown(), app.window().resultsView);
        // Kept past a restart: the status says it, and the results hold it again.
        app.start();
        StatusView& restarted = *app.window().statusView;
        QTRY_COMPARE(restarted.threatsRemain->text(), u"1 threat remains"_s);
        QVERIFY(restarted.threatsCard->isVisibleTo(&restarted));
        restarted.reviewThreats->click();
        QCOMPARE(app.shown(), app.window().resultsView);
        QTRY_COMPARE(app.window().resultsView->customTable->model()->rowCount(), 1);
        QCOMPARE(app.window().resultsView->detectionSummary->text(), u"1 threat found by an earlier scan remains"_s);
        // Gone from the disk some other way: no longer a threat that remains.
        QVERIFY(QFile::remove(app.fixture.tree.path(u"Users/ana/Downloads/.two"_s)));
        app.window().status->click();
        QVERIFY(!restarted.threatsCard->isVisibleTo(&restarted));
        return;
    }
    // Said as it went: into the quarantine (to be restored from there), or deleted for good.
    const QStringList said = permanent ? QStringList{u"Malware was deleted"_s, u"2 items deleted for good."_s}
                                       : QStringList{u"Moved into the quarantine"_s,
                                                     u"2 items moved into the quarantine — restore them from Quarantine."_s};
    QCOMPARE(alert, said);
    QCOMPARE(app.shown(), app.window().statusView);
    QVERIFY(!status.threatsCard->isVisibleTo(&status));
    QCOMPARE(app.delegate->feedback().review()->isVisible(), askReview.isEmpty());
    if (askReview.isEmpty()) {
        app.delegate->feedback().review()->findChild<QPushButton*>(u"closeFeedback"_s)->click();
        QVERIFY(!app.delegate->feedback().review()->isVisible());
        QCOMPARE(app.shown(), app.window().statusView);
    }
}

void TestWindow::quarantineAndAllowListInTheWindow()
{
    App app(true, twoFiles);
    const QString plist = app.fixture.tree.path(u"Users/ana/Library/LaunchAgents/one.plist"_s);
    const QString two = app.fixture.tree.path(u"Users/ana/Downloads/.two"_s);
    const auto allowed = [&app] {
        QString problem;
        return AllowList(app.fixture.data.path()).entries(&problem).value_or(QList<AllowEntry>()).size();
    };
    scanToResults(app);
    if (QTest::currentTestFailed()) {
        return;
    }
    // The first row always allowed: marked, and left out of "delete all", which quarantines the other.
    ResultsView& results = *app.window().resultsView;
    QVERIFY(!results.allowButton->isEnabled());
    const QModelIndex first = results.customTable->model()->index(0, ResultsModel::File);
    QTest::mouseClick(results.customTable->viewport(), Qt::LeftButton, {}, results.customTable->visualRect(first).center());
    results.allowButton->click();
    QCOMPARE(first.siblingAtColumn(ResultsModel::Malware).data().toString(), u"Adware.One (allowed)"_s);
    QCOMPARE(allowed(), 1);
    QCOMPARE(results.deleteButton->text(), u"Quarantine All (1)"_s);
    results.deleteButton->click();
    QCOMPARE(closeAlert().value(0), u"Moved into the quarantine"_s);
    QVERIFY(QFileInfo::exists(plist));
    QVERIFY(!QFileInfo::exists(two));

    // The quarantine section lists it; Restore brings it back.
    app.window().quarantine->click();
    QuarantineView& view = *app.window().quarantineView;
    QCOMPARE(app.shown(), &view);
    QCOMPARE(Buttons::imageOf(app.window().quarantine), u"quarantine_on"_s);
    QTRY_COMPARE(view.table->model()->rowCount(), 1);
    QCOMPARE(view.table->model()->index(0, 2).data().toString(), u"Adware.Two"_s);
    QVERIFY(!view.restore->isEnabled());
    view.table->selectRow(0);
    view.restore->click();
    QTRY_VERIFY(QFileInfo::exists(two));
    QTRY_COMPARE(view.table->model()->rowCount(), 0);
    QVERIFY2(view.message->text().endsWith(u"was restored."_s), qPrintable(view.message->text()));

    // Scanned again: the allowed item is not a threat; removed again, then restored and allowed.
    app.delegate->scanAction();
    app.window().scanView->quickScanButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(app.shown() == app.window().resultsView, 20000);
    QTRY_COMPARE(results.customTable->model()->rowCount(), 1);
    QVERIFY2(results.detectionSummary->text().contains(u"1 allowed detection"_s), qPrintable(results.detectionSummary->text()));
    results.deleteButton->click();
    closeAlert();
    app.window().quarantine->click();
    QTRY_COMPARE(view.table->model()->rowCount(), 1);
    view.table->selectRow(0);
    view.restoreAndAllow->click();
    QTRY_VERIFY(QFileInfo::exists(two));
    QTRY_COMPARE(allowed(), 2);

    // The live alert's action keeps the application; restored into a folder chosen in a dialog.
    const QString application = app.fixture.tree.path(u"Applications/Listed.app/Contents"_s);
    const auto quarantineLive = [&] {
        QVERIFY(QDir().mkpath(application));
        app.delegate->liveDetectedWindow().addApplication(QFileInfo(application).path(), u"/Applications/Listed.app"_s);
        app.delegate->liveDetectedWindow().quarantine->click();
        // Said as the scanned system names it.
        QCOMPARE(closeAlert(), (QStringList{u"Quarantined"_s, u"/Applications/Listed.app was moved into the quarantine."_s}));
        QVERIFY(!app.delegate->liveDetectedWindow().isVisible());
        QVERIFY(!QFileInfo::exists(application));
        QTRY_COMPARE(view.table->model()->rowCount(), 1);
        view.table->selectRow(0);
    };
    quarantineLive();
    const QString chosen = app.fixture.tree.dir(u"Users/ana/Restored"_s);
    QTemporaryDir outside;
    QString refusal;
    answerDialog(u"restoreDialog"_s, [&](QDialog* dialog) {
        // Opened in the item's own system; a folder outside it is refused before anything is done.
        QVERIFY(static_cast<QFileDialog*>(dialog)->directory().absolutePath().startsWith(app.fixture.tree.root()));
        dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(outside.path());
        QMetaObject::invokeMethod(dialog, "accept");
        auto* refused = visibleDialog<QMessageBox>(u"restoreFolderRefused"_s);
        QVERIFY(refused && dialog->isVisible());
        refusal = refused->text();
        refused->accept();
        dialog->findChild<QLineEdit*>(u"fileNameEdit"_s)->setText(chosen);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    view.message->clear();
    view.restoreTo->click();
    // Its files appear before the restore has ended (modes, times, the entry): wait for its word.
    QTRY_VERIFY_WITH_TIMEOUT(view.message->text().endsWith(u"was restored."_s), 20000);
    QCOMPARE(refusal, u"Choose a folder of the system the item came from (inside %1)."_s.arg(app.fixture.tree.root()));
    QCOMPARE(view.message->text(), u"/Users/ana/Restored/Listed.app was restored."_s);
    QVERIFY(QFileInfo::exists(chosen + u"/Listed.app/Contents"_s));
    QCOMPARE(view.table->model()->rowCount(), 0);
    QVERIFY(QDir(chosen + u"/Listed.app"_s).removeRecursively());

    // Kept again, then deleted for good after a confirmation.
    quarantineLive();
    answerDialog(u"confirmDelete"_s, [](QDialog* dialog) {
        for (QAbstractButton* button : static_cast<QMessageBox*>(dialog)->buttons()) {
            if (button->text() == u"Delete Permanently"_s) {
                button->click();
            }
        }
    });
    view.deletePermanently->click();
    QTRY_COMPARE(view.table->model()->rowCount(), 0);
    QVERIFY(QDir(app.fixture.data.path() + u"/quarantine"_s).isEmpty());

    // The settings: the allow-list with remove, the removal mode and the limits.
    app.window().settings->click();
    SettingsWindow& settings = app.delegate->settingsWindow();
    QCOMPARE(settings.allowList->rowCount(), 2);
    settings.allowList->selectRow(0);
    settings.removeAllowed->click();
    QCOMPARE(settings.allowList->rowCount(), 1);
    QCOMPARE(allowed(), 1);
    QCOMPARE(settings.removalMode->currentIndex(), 0);
    settings.removalMode->setCurrentIndex(1);
    emit settings.removalMode->activated(1);
    settings.itemLimit->setValue(10);
    emit settings.itemLimit->editingFinished();
    QCOMPARE(app.fixture.defaults->stringForKey(u"removal"_s), u"delete"_s);
    QCOMPARE(app.fixture.defaults->stringForKey(u"quarantineItemLimitMB"_s), u"10"_s);
    QCOMPARE(app.fixture.defaults->stringForKey(u"quarantineTotalLimitMB"_s), u"5120"_s);
    settings.hide();

    // At the next start, what an interrupted quarantine left is cleaned up and said.
    app.delegate.reset();
    QFile stray(app.fixture.data.path() + u"/quarantine/0123456789abcdef0123456789abcdef.qvq.partial"_s);
    QVERIFY(stray.open(QIODevice::WriteOnly));
    stray.close();
    app.start();
    QTRY_VERIFY(app.window().quarantineView->message->text().contains(u"unfinished"_s));
    QVERIFY(!stray.exists());
}

void TestWindow::undeletableItemsFromTheNotice()
{
    App app(true, twoFiles);
    const Undeletable stuck(app.fixture.tree.path(u"Users/ana/Downloads/.two"_s));
    QVERIFY(stuck.isSet());
    scanToResults(app);
    if (QTest::currentTestFailed()) {
        return;
    }
    app.window().resultsView->deleteButton->click();
    UndeletableNotice& notice = app.delegate->undeletableNotice();
    QTRY_VERIFY(notice.isVisible());
    QVERIFY(!visibleDialog<QMessageBox>(u"alert"_s));
    notice.showItems->click();
    QVERIFY(!notice.isVisible());
    UndeletableView& view = *app.window().undeletableView;
    QCOMPARE(app.shown(), &view);
    QTRY_COMPARE(view.table->model()->rowCount(), 1);
    QCOMPARE(view.table->model()->index(0, 0).data().toString(), u"/Users/ana/Downloads/.two"_s);

    // A hidden item: the window that explains hidden files in this desktop's words (a key of the
    // file manager here, no command to paste).
    view.table->selectRow(0);
    view.showInFileManager->click();
    HiddenFilesWindow& hidden = app.delegate->hiddenFilesWindow();
    QVERIFY(hidden.isVisible());
    QVERIFY(hidden.findChild<QLabel*>(u"messageText"_s)->text().contains(u"Ctrl+H"_s));
    QVERIFY(!hidden.copy->isVisible() && !hidden.terminal->isVisible());
    hidden.close();
    view.close->click();
    QCOMPARE(app.shown(), app.window().statusView);
}

void TestWindow::exportThroughTheSaveDialog()
{
    App app(true, twoFiles);
    scanToResults(app);
    if (QTest::currentTestFailed()) {
        return;
    }
    QVERIFY(QDir().mkpath(app.fixture.process.documentsFolder));
    app.window().resultsView->exportButton->click();
    auto* dialog = visibleDialog<QFileDialog>(u"exportDialog"_s);
    QVERIFY(dialog);
    QCOMPARE(dialog->defaultSuffix(), u"txt"_s);
    // It opens in Documents, and says where it wrote.
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(app.fixture.process.documentsFolder).canonicalPath());
    const QString target = app.fixture.tree.path(u"exported"_s);
    dialog->selectFile(target);
    QMetaObject::invokeMethod(dialog, "accept");
    const QStringList said = closeAlert();
    QCOMPARE(said.value(0), u"The list was exported"_s);
    QVERIFY2(said.value(1).endsWith(target + u".txt"_s), qPrintable(said.value(1)));
    QFile exported(target + u".txt"_s);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QCOMPARE(exported.readAll(), (app.fixture.tree.path(u"Users/ana/Library/LaunchAgents/one.plist"_s) + u'\n' +
                                  app.fixture.tree.path(u"Users/ana/Downloads/.two"_s) + u'\n')
                                     .toUtf8());
}

void TestWindow::closingInTheMiddleOfAScan()
{
    App app(true, twoFiles);
    for (int i = 0; i < 200; ++i) {
        app.fixture.tree.file(u"Users/ana/Downloads/many/%1"_s.arg(i), "x");
    }
    // Ends promptly, whatever the scan is doing, again and again.
    for (int round = 0; round < 10; ++round) {
        app.start();
        app.delegate->session().setRulesDocument(app.fixture.rules(twoRules));
        app.delegate->scanAction();
        app.window().scanView->quickScanButton->click();
        for (int turns = 0; turns < round; ++turns) {
            QCoreApplication::processEvents();
        }
        app.delegate.reset();
    }
    // Stopped from its button: what was found so far, never "clean".
    app.start();
    app.delegate->session().setRulesDocument(app.fixture.rules(twoRules));
    app.delegate->scanAction();
    app.window().scanView->quickScanButton->click();
    if (app.delegate->session().isScanning()) {
        app.window().scanView->stopButton->click();
        QVERIFY(!app.delegate->session().isScanning());
        QVERIFY(app.window().scanView->resultMessage->text() != u"Your Mac is clean"_s);
    }
}

void TestWindow::reviewSetting()
{
    // Not due before three uses and five days; once due, only over the status section, never over
    // results; "Not Now" leaves the window where it was and counts again from today.
    App app(true, twoFiles);
    ReviewPrompt& prompt = app.delegate->feedback();
    app.delegate->statusAction();
    QVERIFY(!prompt.review()->isVisible());
    makeReviewDue(app);
    scanToResults(app);
    if (QTest::currentTestFailed()) {
        return;
    }
    app.delegate->controller().requestReviewIfUnanswered();
    QVERIFY(!prompt.review()->isVisible());
    app.window().status->click();
    QVERIFY(prompt.review()->isVisible());
    prompt.review()->findChild<QPushButton*>(u"closeFeedback"_s)->click();
    QVERIFY(!prompt.review()->isVisible());
    QCOMPARE(app.shown(), app.window().statusView);
    QCOMPARE(app.fixture.defaults->stringForKey(u"ratingUses"_s), u"0"_s);
    app.window().status->click();
    QVERIFY(!prompt.review()->isVisible());

    SettingsWindow& settings = app.delegate->settingsWindow();
    QVERIFY(!settings.neverAskReview->isChecked());
    app.window().settings->click();
    QVERIFY(settings.isVisible());
    settings.neverAskReview->click();
    QCOMPARE(app.fixture.defaults->stringForKey(u"askReview"_s), u"noReview"_s);
    app.start();
    QVERIFY(app.delegate->settingsWindow().neverAskReview->isChecked());
    app.delegate->settingsWindow().neverAskReview->click();
    QCOMPARE(app.fixture.defaults->stringForKey(u"askReview"_s), QString());
}

void TestWindow::firstRunAndImages()
{
    App app(false);
    QVERIFY(app.delegate->firstRunWindow().isVisible());
    QCOMPARE(app.fixture.defaults->stringForKey(u"utilizatoriNoi"_s), u"newOne"_s);
    // The first start's update section names the set the status section shows.
    const QString installed = app.window().statusView->databaseVersion->text();
    QVERIFY(!installed.isEmpty() && installed != u"not installed"_s);
    QCOMPARE(app.window().updateView->version->text(), u"Installed version: "_s + installed);
    QFile events(LocalEventLog(app.fixture.process.applicationDataFolder).logFile());
    QVERIFY(events.open(QIODevice::ReadOnly));
    app.delegate->firstRunWindow().findChild<QPushButton*>(u"closeFirstRunWindow"_s)->click();
    QVERIFY(!app.delegate->firstRunWindow().isVisible());
    app.start();
    QVERIFY(!app.delegate->firstRunWindow().isVisible());
    events.seek(0);
    const QList<QByteArray> lines = events.readAll().trimmed().split('\n');
    QVERIFY(lines.size() >= 2);
    QVERIFY(lines.at(lines.size() - 1).contains("\"event\":\"UtilVechi\""));
    QVERIFY(lines.at(lines.size() - 3).contains("\"event\":\"UtilNoi\""));

    // Every image the window names is drawn.
    for (const QString& name :
         {u"status"_s, u"status_on"_s, u"scan"_s, u"scan_on"_s, u"clean"_s, u"clean_on"_s, u"update"_s,
          u"update_on"_s, u"okAllow"_s, u"enable"_s, u"disable"_s, u"protected"_s, u"no_protected"_s, u"shield_on"_s,
          u"shield_off"_s, u"on"_s, u"off"_s}) {
        QVERIFY2(!NamedImages::icon(name).pixmap(QSize(24, 24)).isNull(), qPrintable(name));
    }
}

void TestWindow::oneInstance()
{
    const QString name = u"quorvex-test-%1"_s.arg(QCoreApplication::applicationPid());
    SingleInstance first(name);
    QVERIFY(!first.notifyRunning());
    QVERIFY(first.listen());
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    SingleInstance second(name);
    QVERIFY(second.notifyRunning());
    QVERIFY(shown.wait(5000));
}

void TestWindow::questionsAreDialogsOpenedOneAtATime()
{
    // Two workers ask at once: one dialog is on screen at a time, opened without a loop of its
    // own, and each worker gets its own answer.
    ScanFixture fixture;
    const auto prompt = std::make_shared<DialogAccessPrompt>();
    const ScanContext context{fixture.context().locations, fixture.defaults, prompt};
    const QString home = fixture.tree.dir(u"Users/ana"_s);
    const QString applications = fixture.tree.dir(u"Applications"_s);
    const auto visibleQuestions = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            count += widget->isVisible() && widget->objectName() == u"accessPrompt"_s ? 1 : 0;
        }
        return count;
    };
    std::atomic<int> homeResult{-1};
    std::atomic<int> applicationsResult{-1};
    ThreadOperation first;
    ThreadOperation second;
    first.start(CancellationToken(),
                [&] { homeResult = FolderAccess::fileAccess(context)->accessFilePath(home, false, {}) ? 1 : 0; });
    second.start(CancellationToken(), [&] {
        applicationsResult = FolderAccess::fileAccess(context)->accessFilePath(applications, false, {}) ? 1 : 0;
    });
    QTRY_COMPARE(visibleQuestions(), 1);
    QTest::qWait(100);
    QCOMPARE(visibleQuestions(), 1);
    visibleDialog(u"accessPrompt"_s)->reject();
    QTRY_VERIFY(homeResult >= 0 || applicationsResult >= 0);
    QTRY_COMPARE(visibleQuestions(), 1);
    visibleDialog(u"accessPrompt"_s)->findChild<QPushButton*>(u"allow"_s)->click();
    QTRY_VERIFY(homeResult >= 0 && applicationsResult >= 0);
    QCOMPARE(homeResult + applicationsResult, 1);
    first.wait();
    second.wait();

    // On the window's thread the question returns at once; its answer comes when it closes.
    std::optional<std::optional<QString>> answer;
    prompt->ask(AccessRequest{home, home, AncestorFolderFilter(QUrl::fromLocalFile(home)), {}},
                [&answer](std::optional<QString> chosen) { answer = chosen; });
    QTRY_COMPARE(visibleQuestions(), 1);
    QVERIFY(!answer);
    visibleDialog(u"accessPrompt"_s)->findChild<QPushButton*>(u"allow"_s)->click();
    QTRY_VERIFY(answer.has_value());
    QCOMPARE(**answer, home);

    // The open panel likewise.
    DialogOpenPanel panel;
    std::optional<std::optional<QString>> chosen;
    panel.askForFolder({home}, home, [&chosen](std::optional<QString> folder) { chosen = folder; });
    QDialog* fullScanPanel = nullptr;
    QTRY_VERIFY((fullScanPanel = visibleDialog(u"fullScanPanel"_s)) != nullptr);
    QVERIFY(!chosen);
    fullScanPanel->reject();
    QTRY_VERIFY(chosen.has_value());
    QVERIFY(!chosen->has_value());
}

void TestWindow::fitsSmallScreens()
{
    // The main window and the settings fit a 1366×768 screen at 100 % and a 1600×1000 one at
    // 200 % (800×500 logical pixels, less the desktop's panel and the title bar): what needs more
    // room scrolls, nothing is cut off.
    App app;
    const QSize room(760, 450);
    MainWindow& window = app.window();
    const int menu = window.menuBar()->sizeHint().height();
    const QSize central = window.centralWidget()->minimumSizeHint();
    QVERIFY2(window.minimumSize().width() <= room.width() && window.minimumSize().height() <= room.height(),
             qPrintable(u"%1×%2"_s.arg(window.minimumSize().width()).arg(window.minimumSize().height())));
    QVERIFY2(central.width() <= window.minimumSize().width() && central.height() + menu <= window.minimumSize().height(),
             qPrintable(u"%1×%2 + %3"_s.arg(central.width()).arg(central.height()).arg(menu)));
    // The sections scroll inside the window rather than stretch it, and never sideways: a long
    // last result wraps.
    auto* scroller = window.findChild<QScrollArea*>(u"viewScroller"_s);
    QVERIFY(scroller->widget() == window.currentView);
    window.statusView->setLastScan(u"15 Dec 2026 06:50:30 — We have detected: 2 viruses hidden into your Mac (2 new since "
                                   "the last scan) (1 allowed detection not reported) (with your YARA rules: a.yar, b.yar)"_s);
    window.resize(window.minimumSize());
    window.status->click();
    QVERIFY2(window.currentView->minimumSizeHint().width() <= window.width() - 200,
             qPrintable(QString::number(window.currentView->minimumSizeHint().width())));
    app.delegate->showSettings();
    SettingsWindow& settings = app.delegate->settingsWindow();
    const QSize needed = settings.minimumSizeHint();
    QVERIFY2(needed.width() <= room.width() && needed.height() <= room.height(),
             qPrintable(u"%1×%2"_s.arg(needed.width()).arg(needed.height())));
    settings.resize(needed);
    QVERIFY(settings.findChild<QScrollArea*>(u"settingsScroller"_s)->verticalScrollBar()->maximum() > 0);
    settings.close();
}
