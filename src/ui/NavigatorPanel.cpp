#include "ui/NavigatorPanel.h"

#include "document/CanvasDocument.h"

#include <QPixmap>

namespace {

constexpr int kFollowMs = 40;

} // namespace

NavigatorPanel::NavigatorPanel(const CanvasDocument *document, QWidget *parent)
    : QLabel(parent)
    , m_document(document)
{
    setMinimumSize(180, 120);
    setAlignment(Qt::AlignCenter);
    m_follow.setInterval(kFollowMs);
    connect(&m_follow, &QTimer::timeout, this, &NavigatorPanel::refresh);
}

// A new page or box is scaled whole once. After that the navigator rescales only what the
// composite has redone since, and brings the composite up to date itself only where that is
// cheap (a stroke's area, a small page): a layer change on a big page is recomposited by the
// canvas where it shows first and the rest between events, and the navigator follows it there
// instead of forcing the whole page at once.
void NavigatorPanel::refresh()
{
    const CanvasDocument &document = *m_document;
    if (!document.isValid()) {
        setText(QStringLiteral("No document"));
        m_preview.clear();
        m_follow.stop();
        return;
    }
    const QSize box = size();
    QRect area;
    if (!m_preview.fits(document.size(), box)) {
        m_preview.reset(document.size(), box);
        area = QRect(QPoint(0, 0), document.size());
        document.compositedImage(true);
    } else if (document.compositeStalePixels() <= kCompositeBudget) {
        document.compositedImage(true);
    }
    area |= document.takePreviewDamage();
    if (!area.isEmpty()) {
        // The composite's own pixels, read in place: a copy kept here would make its next
        // partial recomposite copy the whole page first.
        m_preview.update(document.compositedImage(true, QRect()), area);
        setPixmap(QPixmap::fromImage(m_preview.image()));
    }
    if (document.compositeComplete(true))
        m_follow.stop();
    else if (!m_follow.isActive())
        m_follow.start();
}
