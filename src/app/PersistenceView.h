#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
struct PersistentItem;

// The persistence view (persistenceView): every item the system starts on its own, the program
// each starts and who signed it, a badge for what no one vouches for or a rule flags, and for
// the chosen item: show it, quarantine it, always allow it.
class PersistenceView : public QWidget {
    Q_OBJECT

public:
    explicit PersistenceView(QWidget* parent = nullptr);

    // Shows `items`, the chosen one staying chosen.
    void showItems(const QList<PersistentItem>& items);
    void showLoading();
    // The file of the chosen item, as the scanned system names it ("" when none is chosen).
    QString chosenFile() const;
    // A badge's words for the item: "Flagged", "Unsigned", "Broken signature", "Ad-hoc",
    // "Program missing", "Unreadable", or "" for a program signed by someone.
    static QString badgeOf(const PersistentItem& item);

    QLabel* summary;
    QTableWidget* table;
    QLabel* message;
    QPushButton* show;
    QPushButton* quarantine;
    QPushButton* allow;
    QPushButton* refresh;

private:
    void choiceChanged();
};
