#pragma once

#include <QAbstractButton>
#include <QString>

// Image buttons: the image is looked up by name, and the name is kept on the button (property
// "imageName") so what a button shows can be asked back.
namespace Buttons {

void setImage(QAbstractButton* button, const QString& name);
QString imageOf(const QAbstractButton* button);

} // namespace Buttons
