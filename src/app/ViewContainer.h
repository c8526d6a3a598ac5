#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

// The main window's container (currentView): holds exactly one view at a time. A view that is
// put away is hidden and kept by `shelf`, its owner, until it is shown again.
class ViewContainer : public QWidget {
    Q_OBJECT

public:
    ViewContainer(QWidget* shelf, QWidget* parent = nullptr);
    void setView(QWidget* view);
    QWidget* view() const { return current; }

private:
    QWidget* shelf;
    QVBoxLayout* layout;
    QPointer<QWidget> current;
};
