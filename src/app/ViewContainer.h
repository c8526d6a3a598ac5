#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

// The main window's container (currentView): holds exactly one view at a time. A view that is
// put away is hidden and kept by `shelf`, its owner, until it is shown again; the view shown
// takes focus at its first control.
class ViewContainer : public QWidget {
    Q_OBJECT

public:
    ViewContainer(QWidget* shelf, QWidget* parent = nullptr);
    void setView(QWidget* view);
    QWidget* view() const { return current; }
    // The first control Tab reaches in the view shown takes focus.
    void focusFirstControl();

private:
    static void focusFirstControlOf(QWidget* view);

    QWidget* shelf;
    QVBoxLayout* layout;
    QPointer<QWidget> current;
};
