#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

// A window never opens larger than the screen it is on: at most nine tenths of the room the
// desktop leaves (a 1366×768 screen at 100 %, a 1600×1000 one at 200 %). Its minimum size stays
// below that; what does not fit scrolls.
namespace ScreenFit {

inline void fit(QWidget& window)
{
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const QSize room = screen->availableGeometry().size() * 9 / 10;
    window.resize(window.size().boundedTo(room).expandedTo(window.minimumSize()));
}

} // namespace ScreenFit
