#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <functional>

struct StrokeResult;

// What the brush and the eraser paint on. An engine says where a step of dabs can reach and,
// before each dab, which rectangle it is about to change; the surface owns the pixels and
// whatever that takes: keeping them for undo, alpha lock, marking what changed and where the
// painting runs.
class StrokeSurface
{
public:
    StrokeSurface() = default;
    virtual ~StrokeSurface() = default;
    StrokeSurface(const StrokeSurface &) = delete;
    StrokeSurface &operator=(const StrokeSurface &) = delete;

    // Dabs are clipped to this; an empty size takes no dab.
    virtual QSize size() const = 0;

    // Runs one step whose dabs all lie inside `reach` and returns what `dabs` reports; the
    // surface readies the area first and settles the changed rectangle afterwards.
    virtual StrokeResult paintStep(const QRect &reach, const std::function<StrokeResult()> &dabs)
        = 0;

    // Called inside a step before a dab changes pixels in `rect`; the image to paint on, or
    // null when there is nothing to paint on.
    virtual QImage *aboutToChange(const QRect &rect) = 0;
};

// A plain image as a surface: every step runs in place and nothing is kept.
class ImageStrokeSurface final : public StrokeSurface
{
public:
    explicit ImageStrokeSurface(QImage &image)
        : m_image(image)
    {
    }

    QSize size() const override { return m_image.size(); }
    StrokeResult paintStep(const QRect &reach, const std::function<StrokeResult()> &dabs) override;
    QImage *aboutToChange(const QRect &rect) override;

private:
    QImage &m_image;
};
