#pragma once

#include "platform/Pasteboard.h"

#include <QString>

// The desktop's clipboard (QClipboard). A GUI service: it needs a QGuiApplication and does
// nothing without one.
class SystemPasteboard : public Pasteboard {
public:
    bool setString(const QString& text) override;
};
