#pragma once

#include <QLabel>
#include <QStringList>

struct PerformanceSnapshot;

// The Performance Monitor dock's text: the canvas's frame and input figures, then the
// start-up log when there is one. Selectable, so a user can copy it into a report.
class PerformancePanel final : public QLabel
{
    Q_OBJECT

public:
    explicit PerformancePanel(QWidget *parent = nullptr);

    void showStats(const PerformanceSnapshot &stats, const QStringList &startupLog);
};
