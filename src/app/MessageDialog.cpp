#include "app/MessageDialog.h"

#include <QLabel>
#include <QVBoxLayout>

QVBoxLayout* frameMessageDialog(QDialog* dialog, const QString& objectName, const QString& title,
                                const QString& headline, const QString& text)
{
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    // Wide enough for its sentences to read as lines, never as a column of words.
    dialog->setMinimumWidth(460);
    auto* layout = new QVBoxLayout(dialog);
    auto* headlineLabel = new QLabel(headline, dialog);
    headlineLabel->setProperty("headline", true);
    auto* textLabel = new QLabel(text, dialog);
    textLabel->setObjectName(QStringLiteral("messageText"));
    textLabel->setWordWrap(true);
    layout->addWidget(headlineLabel);
    layout->addWidget(textLabel);
    return layout;
}
