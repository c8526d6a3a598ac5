#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QTableView;
class QuarantineSection;

// The quarantine view (quarantineView): what removal kept, with restore (where it was or into a
// chosen folder), restore and always allow, and delete for good.
class QuarantineView : public QWidget {
    Q_OBJECT

public:
    QuarantineView(QuarantineSection& section, QWidget* parent = nullptr);

    QLabel* summary;
    QTableView* table;
    QLabel* message;
    QPushButton* restore;
    QPushButton* restoreTo;
    QPushButton* restoreAndAllow;
    QPushButton* deletePermanently;

    // The id of the entry chosen in the table.
    // Nothing is chosen any more (an action on the choice was started).
    void forgetChoice();
    std::optional<qint64> chosenId() const;
    // Asks for a folder, then restores the chosen entry there (not modal to the application).
    void chooseFolderAndRestore();
    // Asks, then deletes the chosen entry for good.
    void confirmAndDelete();

private:
    void present();

    QuarantineSection& section;
    std::optional<qint64> keptChoice;
};
