#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The alert of a new persistent item (persistenceAlert): above every other window, what appeared
// and what it runs, with buttons that quarantine it, always allow it, or show it in the file
// manager (the shell does each) and a Close.
class PersistenceAlertWindow : public QDialog {
    Q_OBJECT

public:
    explicit PersistenceAlertWindow(QWidget* parent = nullptr);
    // Shows `text` for the item at `file` (as the scanned system names it).
    void showItem(const QString& text, const QString& file);
    QString shownFile() const { return file; }

    QLabel* description;
    QPushButton* quarantine;
    QPushButton* allow;
    QPushButton* reveal;

private:
    QString file;
};
