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
        focusFirstControlOf(view);
    }
}

void ViewContainer::focusFirstControl()
{
    if (current) {
        focusFirstControlOf(current);
    }
}

void ViewContainer::focusFirstControlOf(QWidget* view)
{
    // The first control Tab would reach in the view that opened takes focus, so that the section
    // is used from the keyboard at once (and Enter does not reopen the section left).
    for (QWidget* widget = view->nextInFocusChain(); widget != view; widget = widget->nextInFocusChain()) {
        if (view->isAncestorOf(widget) && widget->isVisibleTo(view) && widget->isEnabled() &&
            (widget->focusPolicy() & Qt::TabFocus) != 0) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}
