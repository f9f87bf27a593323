/*
 * Hands dabs the caller's own image to paint on, or null if it is null.
 */
#include "engines/StrokeSurface.h"

#include "engines/BrushEngine.h"

StrokeResult ImageStrokeSurface::paintStep(const QRect &, const std::function<StrokeResult()> &dabs)
{
    return dabs();
}

QImage *ImageStrokeSurface::aboutToChange(const QRect &)
{
    return m_image.isNull() ? nullptr : &m_image;
}
