#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class LiveDetection;

// The status section: the protection illustration and headline, and the facts a user looks
// for (the database version, the last scan).
class StatusView : public QWidget {
    Q_OBJECT

public:
    explicit StatusView(QWidget* parent = nullptr);

    // Presents live detection's state: its switch, the headline and shield, and any problem.
    void bindLive(LiveDetection& live);
    void setDatabaseVersion(const QString& version);
    void setLastScan(const QString& outcome);
    // Where the engine kept loaded stands ("" hides the line).
    void setEngineState(const QString& text);
    void setNotice(const QString& text);
    // Detected items of the last scan still there: a warning with a way back to them (hidden at 0).
    // The shield is never green while any remains.
    void setRemainingThreats(qsizetype count);

    QLabel* shield;
    QLabel* headline;
    // "Protected" or "Not protected", in words beside the shield.
    QLabel* protectionState;
    QLabel* protectionText;
    QLabel* databaseVersion;
    QLabel* lastScan;
    QLabel* engineLabel;
    QLabel* engineState;
    QLabel* notice;
    QPushButton* enableLive;
    QLabel* liveProblem;
    QWidget* threatsCard;
    QLabel* threatsRemain;
    QPushButton* reviewThreats;

private:
    // The shield and headline: protected only while real-time protection is on and neither the
    // last scan's threats nor listed applications are on this Mac.
    void presentProtection();

    bool liveOn = false;
    bool liveBound = false;
    qsizetype remaining = 0;
    qsizetype listedPresent = 0;
};
