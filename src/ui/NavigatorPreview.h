#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

// The navigator's picture: the composite scaled to fit a box, each preview pixel the mean of
// the block of canvas pixels it covers. Only the blocks that meet a recomposited area are
// averaged again, so a change costs in proportion to its area rather than to the page, and
// the picture equals a scaling of the whole composite once every area has been passed in.
class NavigatorPreview final
{
public:
    void clear();
    // Whether the picture is laid out for a composite of `source` size in `box`.
    bool fits(const QSize &source, const QSize &box) const;
    // Starts a picture for a composite of `source` size shown in `box`, keeping its aspect.
    void reset(const QSize &source, const QSize &box);
    // Averages again every preview pixel whose block meets `area` of `composite`.
    void update(const QImage &composite, const QRect &area);
    const QImage &image() const { return m_image; }

private:
    QRect blockOf(int x, int y) const;

    QSize m_source;
    QSize m_box;
    QImage m_image;
};
