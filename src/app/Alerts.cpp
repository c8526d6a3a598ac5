/*
 * Shows non-blocking one-button alerts: both public calls go through showAlert, which builds a
 * message box that deletes itself once closed, opens it with open() so the caller goes on at once,
 * and runs the callback from the box's finished signal.
 */
#include "app/Alerts.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace {

void showAlert(QMessageBox::Icon icon, QWidget* window, const QString& message, const QString& informative,
               const std::function<void()>& closed)
{
    auto* alert = new QMessageBox(icon, message, message, QMessageBox::NoButton, window);
    alert->setObjectName(u"alert"_s);
    // A short sentence stays on one line.
    alert->setStyleSheet(u"QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 320px; }"_s);
    alert->setInformativeText(informative);
    alert->addButton(u"OK"_s, QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // With no parent window there is nothing to be window-modal to, so the alert blocks the whole
    // application instead.
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The callback is copied into the lambda, so it lives as long as the box; an empty function is
    // skipped.
    QObject::connect(alert, &QMessageBox::finished, alert, [closed](int) {
        if (closed) {
            closed();
        }
    });
    alert->open();
}

} // namespace

void Alerts::warning(QWidget* window, const QString& message, const QString& informative,
                     const std::function<void()>& closed)
{
    showAlert(QMessageBox::Warning, window, message, informative, closed);
}

void Alerts::information(QWidget* window, const QString& message, const QString& informative,
                         const std::function<void()>& closed)
{
    showAlert(QMessageBox::Information, window, message, informative, closed);
}
