#pragma once

#include <QWidget>

class BrowserCleaner;
class QLabel;
class QPushButton;

// The browser-clean section (browserCleanView): a toggle and a status text per browser, and the
// clean button.
class CleanBrowserView : public QWidget {
    Q_OBJECT

public:
    CleanBrowserView(BrowserCleaner& cleaner, QWidget* parent = nullptr);

    QPushButton* firefoxButton;
    QPushButton* chromeButton;
    QPushButton* safariButton;
    QLabel* firefoxText;
    QLabel* chromeText;
    QLabel* safariText;
    QPushButton* restore;

protected:
    // The browsers' states are looked at again each time the section opens.
    void showEvent(QShowEvent* event) override;

private:
    void present();
    // Lists what the clean of the chosen browser removes and cleans once the user agrees.
    void confirmClean();

    BrowserCleaner& cleaner;
};
