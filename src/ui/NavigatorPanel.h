#pragma once

#include "ui/NavigatorPreview.h"

#include <QLabel>
#include <QTimer>

class CanvasDocument;

// The Navigator dock: the whole page scaled into the dock, or "No document".
class NavigatorPanel final : public QLabel
{
    Q_OBJECT

public:
    explicit NavigatorPanel(const CanvasDocument *document, QWidget *parent = nullptr);

    void refresh();
    // True while the composite is partly stale and the panel looks again for what was redone.
    bool following() const { return m_follow.isActive(); }

private:
    static constexpr qint64 kCompositeBudget = 1 << 18;

    const CanvasDocument *m_document = nullptr;
    NavigatorPreview m_preview;
    QTimer m_follow;
};
