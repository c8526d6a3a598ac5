#include "app/Alerts.h"

#include <QMessageBox>

using namespace Qt::StringLiterals;

void Alerts::warning(QWidget* window, const QString& message, const QString& informative,
                     const std::function<void()>& closed)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, message, message, QMessageBox::NoButton, window);
    alert->setObjectName(u"alert"_s);
    alert->setInformativeText(informative);
    alert->addButton(u"OK"_s, QMessageBox::AcceptRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(alert, &QMessageBox::finished, alert, [closed](int) {
        if (closed) {
            closed();
        }
    });
    alert->open();
}
