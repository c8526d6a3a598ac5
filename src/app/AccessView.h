#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// The access view (allowView): the three grants and the done button. ApplicationShell drives it.
class AccessView : public QWidget {
    Q_OBJECT

public:
    explicit AccessView(QWidget* parent = nullptr);

    // Where the scanned system has no applications folder: its card says so, and the text asks
    // for the home folder alone.
    void setNoApplicationsFolder();

    QLabel* explanation;
    QPushButton* home;
    QPushButton* apps;
    QPushButton* whole;
    QPushButton* done;
};
