#pragma once

#include <QDialog>

class QPushButton;
class UndeletableItems;

// The notice that some items could not be removed (undeletableNotice).
class UndeletableNotice : public QDialog {
    Q_OBJECT

public:
    UndeletableNotice(UndeletableItems& controller, QWidget* parent = nullptr);
    QPushButton* showItems;
};
