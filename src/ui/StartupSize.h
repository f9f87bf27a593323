#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// The size the main window first opens at: 1280 x 820, less where the screen's available
// area (without task bars) cannot hold that and the window frame.
QSize startupWindowSize(const QRect &available, const QMargins &frame);

// Sizes `window` for its first show on the screen it will open on; on a screen too small for
// the usual size it is also placed at the available area's corner, so nothing hangs off it.
void resizeForStartup(QWidget &window);
