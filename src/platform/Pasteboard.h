#pragma once

#include <QString>

// The general pasteboard.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Declares the pasteboard to hold a string and gives it `text`; false where there is none.
    virtual bool setString(const QString& text) = 0;
};

// The desktop's clipboard (QClipboard). A GUI service: it needs a QGuiApplication and does
// nothing without one.
class SystemPasteboard : public Pasteboard {
public:
    bool setString(const QString& text) override;
};
