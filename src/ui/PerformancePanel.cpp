/*
 * Shows performance figures as plain lines in a label whose text can be selected with the mouse.
 * Each showStats call rebuilds the whole text.
 */
#include "ui/PerformancePanel.h"

#include "session/PerformanceStats.h"

PerformancePanel::PerformancePanel(QWidget *parent)
    : QLabel(parent)
{
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void PerformancePanel::showStats(const PerformanceSnapshot &stats, const QStringList &startupLog)
{
    // Each arg fills the lowest placeholder left, so the order of the calls must match the
    // numbers.
    QString text = QStringLiteral("FPS: %1\nFrame: %2 ms\nStroke: %3 ms\nInput: %4 Hz\n"
                                  "Pressure: %5\nInput Events: %6\nStroke Samples: %7")
                       .arg(stats.fps, 0, 'f', 1)
                       .arg(stats.frameMs, 0, 'f', 2)
                       .arg(stats.strokeMs, 0, 'f', 2)
                       .arg(stats.inputHz, 0, 'f', 1)
                       .arg(stats.lastPressure, 0, 'f', 2)
                       .arg(stats.inputEvents)
                       .arg(stats.strokeSamples);
    // Appended after the placeholders are filled, so a percent sign in a log line stays as
    // written.
    if (!startupLog.isEmpty())
        text += QStringLiteral("\n\nStartup Log:\n") + startupLog.join(QLatin1Char('\n'));
    setText(text);
}
