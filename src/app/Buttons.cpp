/*
 * Shows a named image on a button and keeps the name in its "imageName" property, so imageOf can
 * read it back.
 */
#include "app/Buttons.h"

#include "app/NamedImages.h"

#include <QVariant>

namespace Buttons {

void setImage(QAbstractButton* button, const QString& name)
{
    button->setIcon(NamedImages::icon(name));
    button->setProperty("imageName", name);
}

QString imageOf(const QAbstractButton* button)
{
    return button->property("imageName").toString();
}

} // namespace Buttons
