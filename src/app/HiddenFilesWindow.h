#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class UndeletableItems;

// The window that explains hidden items (hiddenFilesWindow).
class HiddenFilesWindow : public QDialog {
    Q_OBJECT

public:
    HiddenFilesWindow(UndeletableItems& controller, QWidget* parent = nullptr);
    QPushButton* terminal;
    QPushButton* copy;
    QPushButton* reveal;
    QLabel* copied;
};
