#include "app/ViewContainer.h"

#include <QVBoxLayout>

ViewContainer::ViewContainer(QWidget* shelf, QWidget* parent)
    : QWidget(parent)
    , shelf(shelf)
    , layout(new QVBoxLayout(this))
{
    layout->setContentsMargins(24, 24, 24, 24);
}

void ViewContainer::setView(QWidget* view)
{
    if (view == current) {
        return;
    }
    if (current) {
        layout->removeWidget(current);
        current->hide();
        current->setParent(shelf);
    }
    current = view;
    if (view) {
        view->setParent(this);
        layout->addWidget(view);
        view->show();
    }
}
