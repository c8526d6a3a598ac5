#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QWidget>

class UndeletableItems;
class QLabel;
class QPushButton;
class QTableView;

// The undeletable-items table's model over UndeletableItems's rows ("fisierNeSters").
class UndeletableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit UndeletableModel(UndeletableItems& controller, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    UndeletableItems& controller;
    int shownRows = 0;
    bool resetPending = false;
};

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

// The notice that some items could not be removed (undeletableNotice).
class UndeletableNotice : public QDialog {
    Q_OBJECT

public:
    UndeletableNotice(UndeletableItems& controller, QWidget* parent = nullptr);
    QPushButton* showItems;
};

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
