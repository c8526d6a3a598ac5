#pragma once

#include "database/DatabaseUpdater.h"

#include <QObject>
#include <QString>
#include <QTimer>

// What the update section shows.
struct UpdateDisplay {
    QString label;
    // Download progress in percent, 0 to 100; -1 while the size is unknown.
    double progress = 0;
    bool updateButtonEnabled = true;
    bool cancelEnabled = false;
    // The main window's section buttons (blocked while a download runs).
    bool sectionButtonsEnabled = true;
    // The installed database version, read at the start and after each update ("" when none).
    QString installedVersion;
};

// The update section's controller: the user-started update, with its texts, its buttons and its
// completion alert. Main thread only.
class UpdateSection : public QObject {
    Q_OBJECT

public:
    UpdateSection(DatabaseUpdater::Passwords passwords, DatabaseStore store, QString server = QString(),
                  QObject* parent = nullptr);

    const UpdateDisplay& display() const { return shown; }
    // The wait between the installation and the completion (10 s as shipped).
    void setCompletionDelay(int milliseconds) { completionDelay = milliseconds; }
    DatabaseUpdater& procedure() { return updater; }
    // Why the last update did not succeed ("" when it did, or has not ended).
    QString lastProblem() const { return problem; }

    void update();
    void checkForUpdate();
    void cancelUpdate();
    void updateCompleted();
    // Reads the installed version again (the store was installed or changed elsewhere).
    void refreshInstalledVersion();

signals:
    void displayChanged();
    // Show a modal alert of warning style with one "OK" button.
    void completionAlert(const QString& message, const QString& informative);
    // The update ended, however it ended.
    void finished();

private:
    void updateCheckStarted();
    void updateServerUnavailable(const QString& reason);
    void updateDownloadStarted();
    void updateDownloadProgress(qint64 received, qint64 total);
    void updateDownloadComplete();
    void updateUnpacking();
    void updateInstalled();
    void failed(const QString& reason);
    void blockButtons();
    void unblockButtons();
    void setLabel(const QString& text);
    void readInstalledVersion();

    DatabaseUpdater updater;
    UpdateDisplay shown;
    QTimer completion;
    int completionDelay = 10000;
    QString problem;
};
