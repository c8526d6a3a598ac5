#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;
class UndeletableItems;

// The undeletable-items view (undeletableView): what could not be removed, and ways to find it.
class UndeletableView : public QWidget {
    Q_OBJECT

public:
    UndeletableView(UndeletableItems& controller, QWidget* parent = nullptr);

    QTableView* table;
    QPushButton* showInFileManager;
    QPushButton* close;

private:
    UndeletableItems& controller;
};
