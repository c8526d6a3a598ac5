#pragma once

#include <QDialog>
#include <QString>

class QVBoxLayout;

// The frame every message window of the application shares: its object name and title, a
// headline and a wrapped text under it. Returns the layout for what comes below.
QVBoxLayout* frameMessageDialog(QDialog* dialog, const QString& objectName, const QString& title,
                                const QString& headline, const QString& text);
