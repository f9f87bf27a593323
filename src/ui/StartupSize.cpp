/*
 * Fits the window and its frame into the screen's available area, then applies the result to the
 * window.
 */
#include "ui/StartupSize.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

constexpr QSize kStartupSize(1280, 820);

} // namespace

QSize startupWindowSize(const QRect &available, const QMargins &frame)
{
    if (!available.isValid())
        return kStartupSize;
    const int width = available.width() - frame.left() - frame.right();
    const int height = available.height() - frame.top() - frame.bottom();
    // With an area of 1366 x 768 and a frame of 8, 31, 8, 8 this gives 1280 x 729. The lower bound
    // of 1 keeps the size positive when the frame outgrows the area.
    return QSize(
        std::clamp(width, 1, kStartupSize.width()), std::clamp(height, 1, kStartupSize.height()));
}

void resizeForStartup(QWidget &window)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        window.resize(kStartupSize);
        return;
    }
    const QRect available = screen->availableGeometry();
    // Known only once the window has been shown; zero before, as on a screen without frames.
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    // QRect's right() and bottom() lie one short of the true edge in both rectangles, so the
    // difference is exact.
    const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
        frame.right() - inner.right(), frame.bottom() - inner.bottom());
    const QSize size = startupWindowSize(available, margins);
    window.resize(size);
    if (size != kStartupSize)
        window.move(available.topLeft());
}
