#pragma once

#include <QWidget>

class QPushButton;

// The access view (allowView): the three grants and the done button. ApplicationShell drives it.
class AccessView : public QWidget {
    Q_OBJECT

public:
    explicit AccessView(QWidget* parent = nullptr);

    QPushButton* home;
    QPushButton* apps;
    QPushButton* whole;
    QPushButton* done;
};
