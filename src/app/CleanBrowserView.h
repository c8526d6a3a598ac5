#pragma once

#include <QWidget>

class ClnBrws;
class QLabel;
class QPushButton;

// The browser-clean section (curataBrowserView): a toggle and a status text per browser, and the
// clean button.
class CleanBrowserView : public QWidget {
    Q_OBJECT

public:
    CleanBrowserView(ClnBrws& cleaner, QWidget* parent = nullptr);

    QPushButton* firefoxBut;
    QPushButton* chromeBut;
    QPushButton* safariBut;
    QLabel* firefoxTxt;
    QLabel* chromeTxt;
    QLabel* safariTxt;
    QPushButton* restore;

private:
    void present();

    ClnBrws& cleaner;
};
