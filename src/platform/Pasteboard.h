#pragma once

#include <QString>

// The general pasteboard.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Declares the pasteboard to hold a string and gives it `text`; false where there is none.
    virtual bool setString(const QString& text) = 0;
};
