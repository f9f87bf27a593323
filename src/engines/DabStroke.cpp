#include "engines/DabStroke.h"

#include "document/ParallelRows.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

namespace DabStroke {

double bounded(double value, double low, double high)
{
    if (std::isnan(value))
        return low;
    return std::clamp(value, low, high);
}

bool isFinite(const QPointF &point)
{
    return std::isfinite(point.x()) && std::isfinite(point.y());
}

bool usableSample(const StrokeSample &sample, StrokeSample *sanitized)
{
    // On refusal the output is left untouched.
    if (!isFinite(sample.position))
        return false;
    *sanitized = sample;
    if (std::isnan(sanitized->pressure))
        sanitized->pressure = 0.0;
    return true;
}

QRect affectedRect(const QSize &size, const QRectF &ellipse)
{
    const double left = std::max(std::floor(ellipse.left()) - 1.0, 0.0);
    const double top = std::max(std::floor(ellipse.top()) - 1.0, 0.0);
    const double right
        = std::min(std::ceil(ellipse.left() + ellipse.width()) + 1.0, double(size.width()));
    const double bottom
        = std::min(std::ceil(ellipse.top() + ellipse.height()) + 1.0, double(size.height()));
    if (!(left < right) || !(top < bottom))
        return {};
    return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

QRect stepReach(const QPointF &from, const QPointF &to, double radius, const QSize &size)
{
    const QRect whole(QPoint(0, 0), size);
    if (!std::isfinite(radius))
        return whole;
    // One pixel more than a dab's own reach absorbs rounding in the interpolated positions.
    const double reach = std::max(radius, 0.5) + 1.0;
    const QRectF ellipse(
        QPointF(std::min(from.x(), to.x()) - reach, std::min(from.y(), to.y()) - reach),
        QPointF(std::max(from.x(), to.x()) + reach, std::max(from.y(), to.y()) + reach));
    return affectedRect(size, ellipse);
}

namespace {

    // Dabs at least this many rows tall are painted in bands of kPoolBandRows rows spread over
    // the thread pool; each band copies, paints and compares its own rows.
    constexpr int kPoolBandRows = 64;
    constexpr int kPoolBandMinRows = 3 * kPoolBandRows;
    // Outside the pool the raster engine hands every fill of 96 spans or more to the pool and
    // waits, which costs a small dab several times its painting; painted in bands of fewer
    // spans, an ordinary dab paints in place.
    constexpr double kSpansInPlace = 88.0;

    bool onPoolThread()
    {
        return QThreadPool::globalInstance()->contains(QThread::currentThread());
    }

    // Formats of whole-byte pixels without a colour table: their rows compare bytewise (as
    // QImage's own comparison does) and another image can paint on the same pixels.
    bool directFormat(const QImage &image)
    {
        return image.format() >= QImage::Format_RGB32 && image.depth() % 8 == 0;
    }

    size_t rowBytes(const QImage &image, const QRect &rect)
    {
        return size_t(rect.width()) * size_t(image.depth() / 8);
    }

    const uchar *rowAt(const QImage &image, const QRect &rect, int y)
    {
        return image.constScanLine(y) + size_t(rect.left()) * size_t(image.depth() / 8);
    }

    // RGB32 leaves its top byte undefined; the painter's writes there are no change.
    bool sameRow(const uchar *a, const uchar *b, size_t bytes, bool ignoreAlpha)
    {
        if (std::memcmp(a, b, bytes) == 0)
            return true;
        if (!ignoreAlpha)
            return false;
        for (size_t i = 0; i < bytes; i += 4) {
            quint32 left;
            quint32 right;
            std::memcpy(&left, a + i, 4);
            std::memcpy(&right, b + i, 4);
            if ((left ^ right) & 0x00ffffffu)
                return false;
        }
        return true;
    }

    void preparePainter(QPainter &painter, QPainter::CompositionMode mode)
    {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(mode);
        painter.setPen(Qt::NoPen);
    }

} // namespace

namespace {

    thread_local std::unique_ptr<uchar[]> t_spareRows;
    thread_local size_t t_spareRowsSize = 0;

} // namespace

// A painter made while another lives on this thread finds no spare and keeps its own.
DabPainter::DabPainter(StrokeSurface &surface)
    : m_surface(surface)
{
    m_kept.bytes = std::move(t_spareRows);
    m_kept.size = std::exchange(t_spareRowsSize, 0);
}

DabPainter::~DabPainter()
{
    finish();
    if (m_kept.size > t_spareRowsSize) {
        t_spareRows = std::move(m_kept.bytes);
        t_spareRowsSize = m_kept.size;
    }
}

uchar *DabPainter::keptRows(size_t bytes)
{
    if (m_kept.size < bytes) {
        // Left uninitialised: every byte is written before it is read.
        m_kept.bytes.reset(new uchar[bytes]);
        m_kept.size = bytes;
    }
    return m_kept.bytes.get();
}

void DabPainter::finish()
{
    if (m_painter.isActive())
        m_painter.end();
    m_image = nullptr;
}

// The painter stays on the image from dab to dab. Beginning it detaches an image shared
// before the step, and a copy taken while it paints is a deep one, so no copy sees later dabs.
bool DabPainter::ready(QImage *image)
{
    if (m_image == image && m_painter.isActive())
        return true;
    finish();
    if (!m_painter.begin(image))
        return false;
    preparePainter(m_painter, m_mode);
    m_image = image;
    return true;
}

void DabPainter::keepRows(const QImage &image, const QRect &rect, uchar *kept) const
{
    const size_t bytes = rowBytes(image, rect);
    for (int y = rect.top(); y <= rect.bottom(); ++y, kept += bytes)
        std::memcpy(kept, rowAt(image, rect, y), bytes);
}

// The middle row first: it crosses the dab's centre, so a dab that changed anything is
// almost always told after one row.
bool DabPainter::rowsChanged(const QImage &image, const QRect &rect, const uchar *kept) const
{
    const size_t bytes = rowBytes(image, rect);
    const bool ignoreAlpha = image.format() == QImage::Format_RGB32;
    const int middle = rect.top() + rect.height() / 2;
    if (!sameRow(rowAt(image, rect, middle), kept + size_t(middle - rect.top()) * bytes, bytes,
            ignoreAlpha))
        return true;
    for (int y = rect.top(); y <= rect.bottom(); ++y, kept += bytes) {
        if (y != middle && !sameRow(rowAt(image, rect, y), kept, bytes, ignoreAlpha))
            return true;
    }
    return false;
}

void DabPainter::paintInPlace(const QRect &affected, const QRectF &ellipse, const QBrush &brush)
{
    m_painter.setBrush(brush);
    if (onPoolThread()) {
        m_painter.drawEllipse(ellipse);
        return;
    }
    // A row of the fill has one span inside the rim and one for each rim pixel, so the bands
    // are cut where the rim crossing the rows adds up to the engine's limit, as evenly as
    // that allows. A clip of whole rows leaves every span inside it as the unclipped fill
    // has it.
    const double radius = ellipse.height() / 2.0;
    const double centre = ellipse.center().y();
    auto halfWidth = [&](double y) {
        const double dy = y - centre;
        return std::sqrt(std::max(0.0, radius * radius - dy * dy));
    };
    auto rowSpans = [&](int y) {
        if (y + 1.0 <= centre - radius || y >= centre + radius)
            return 0.0;
        return 2.0 * (std::fabs(halfWidth(y + 1.0) - halfWidth(y)) + 2.0) + 1.0;
    };
    double total = 0.0;
    for (int y = affected.top(); y <= affected.bottom(); ++y)
        total += rowSpans(y);
    if (total <= kSpansInPlace) {
        m_painter.drawEllipse(ellipse);
        return;
    }
    const double limit = std::min(kSpansInPlace, total / std::ceil(total / kSpansInPlace) + 6.0);
    int top = affected.top();
    double spans = 0.0;
    for (int y = affected.top(); y <= affected.bottom(); ++y) {
        const double row = rowSpans(y);
        if (y > top && spans + row > limit) {
            m_painter.setClipRect(QRect(affected.left(), top, affected.width(), y - top));
            m_painter.drawEllipse(ellipse);
            top = y;
            spans = 0.0;
        }
        spans += row;
    }
    m_painter.setClipRect(
        QRect(affected.left(), top, affected.width(), affected.bottom() + 1 - top));
    m_painter.drawEllipse(ellipse);
    m_painter.setClipping(false);
}

bool DabPainter::paintInBands(QImage &image, const QRect &affected, const QRectF &ellipse,
    const QBrush &brush, QPainter::CompositionMode mode)
{
    // The bands paint through images of their own on the same pixels; this one detaches now
    // if anything shares it, before any band takes its address.
    finish();
    uchar *bits = image.bits();
    if (!bits)
        return false;
    const size_t bytes = rowBytes(image, affected);
    std::atomic<bool> changed { false };
    std::atomic<bool> failed { false };
    // Each band rasterises the whole ellipse again, so there are no more bands than threads.
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const int bandRows = std::max(kPoolBandRows, (affected.height() + threads - 1) / threads);
    const auto paintBands = [&] {
        forEachRowBand(affected.height(), bandRows, [&](int first, int end) {
            const QRect band(
                affected.left(), affected.top() + first, affected.width(), end - first);
            uchar *kept = m_kept.bytes.get() + size_t(first) * bytes;
            keepRows(image, band, kept);
            QImage rows(bits, image.width(), image.height(), image.bytesPerLine(), image.format());
            QPainter painter(&rows);
            if (!painter.isActive()) {
                failed = true;
                return;
            }
            preparePainter(painter, mode);
            painter.setClipRect(band);
            painter.setBrush(QBrush(brush));
            painter.drawEllipse(ellipse);
            painter.end();
            if (rowsChanged(image, band, kept))
                changed = true;
        });
    };
    // A band painted outside the pool would have its spans handed to the pool threads that
    // are busy with the other bands; from inside the pool every band paints in place.
    QSemaphore done;
    if (!onPoolThread() && QThreadPool::globalInstance()->tryStart([&] {
            paintBands();
            done.release();
        }))
        done.acquire();
    else
        paintBands();
    return changed && !failed;
}

QRect DabPainter::paint(const QRect &affected, const QRectF &ellipse, const QGradient &gradient,
    QPainter::CompositionMode mode)
{
    QImage *image = m_surface.aboutToChange(affected);
    if (!image || image->isNull())
        return {};
    const QBrush brush(gradient);
    if (!directFormat(*image)) {
        // Colour tables and packed bits: the painter's own set-up and whole copies.
        finish();
        const QImage before = image->copy(affected);
        QPainter painter(image);
        if (!painter.isActive())
            return {};
        preparePainter(painter, mode);
        painter.setBrush(brush);
        painter.drawEllipse(ellipse);
        painter.end();
        return image->copy(affected) == before ? QRect() : affected;
    }
    uchar *kept = keptRows(rowBytes(*image, affected) * size_t(affected.height()));
    if (affected.height() >= kPoolBandMinRows)
        return paintInBands(*image, affected, ellipse, brush, mode) ? affected : QRect();
    if (!ready(image))
        return {};
    if (m_mode != mode) {
        m_painter.setCompositionMode(mode);
        m_mode = mode;
    }
    keepRows(*image, affected, kept);
    paintInPlace(affected, ellipse, brush);
    return rowsChanged(*image, affected, kept) ? affected : QRect();
}

double dabStep(double radius, double spacing)
{
    if (radius > 1.0) {
        // Radius 12 with spacing 0.22 steps 2.64 pixels; radius 4 would step 0.88 and gets the
        // minimum of 1 instead.
        const double step = radius * bounded(spacing, 0.05, 1.0);
        if (step > 1.0)
            return step;
    }
    return 1.0;
}

namespace {

    // Liang-Barsky: narrows [t0, t1] to the part of the segment inside the box.
    bool clipSegment(
        const QPointF &from, const QPointF &delta, const QRectF &box, double *t0, double *t1)
    {
        // One entry per side: left, right, top, bottom. A negative p means the segment heads
        // inward across that side, so it raises t0; a positive p heads outward and lowers t1.
        // Starting 10 pixels left of the box with a delta of 20 gives -10 / -20, so t0 becomes
        // 0.5.
        const double p[4] = { -delta.x(), delta.x(), -delta.y(), delta.y() };
        const double q[4] = { from.x() - box.left(), box.right() - from.x(), from.y() - box.top(),
            box.bottom() - from.y() };
        for (int i = 0; i < 4; ++i) {
            // Parallel to this side: the segment is either wholly outside it or not limited by it,
            // and dividing would be by zero.
            if (p[i] == 0.0) {
                if (q[i] < 0.0)
                    return false;
                continue;
            }
            const double t = q[i] / p[i];
            if (p[i] < 0.0)
                *t0 = std::max(*t0, t);
            else
                *t1 = std::min(*t1, t);
        }
        return *t0 <= *t1;
    }

} // namespace

DabRange dabRange(
    const QPointF &from, const QPointF &to, double step, double reach, const QSize &imageSize)
{
    DabRange range;
    if (!std::isfinite(reach))
        return range;
    const QPointF delta = to - from;
    const double distance = std::hypot(delta.x(), delta.y()) / step;
    // Beyond 2^52 dabs, i / n no longer steps evenly in double precision (and i + 1 may equal
    // i); samples that far apart are garbage from the device, so only the end sample counts.
    constexpr double maxDabs = 4503599627370496.0;
    if (!std::isfinite(distance) || distance > maxDabs) {
        range.count = 1.0;
        return range;
    }
    // Rounding up keeps the gaps no wider than step, and the minimum of 1 still places a dab when
    // both samples coincide.
    range.n = std::max(1.0, std::ceil(distance));
    // One extra pixel of reach absorbs rounding at the clip boundary.
    const double margin = reach + 1.0;
    const QRectF box(
        -margin, -margin, imageSize.width() + 2.0 * margin, imageSize.height() + 2.0 * margin);
    double t0 = 0.0;
    double t1 = 1.0;
    if (!clipSegment(from, delta, box, &t0, &t1))
        return range;
    // Dab 0 is the previous sample, already stamped, so counting starts at 1. With n = 10, t0 =
    // 0.25 and t1 = 0.75, dabs 3 to 7 remain, a count of 5.
    range.first = std::max(1.0, std::ceil(t0 * range.n));
    const double last = std::min(range.n, std::floor(t1 * range.n));
    range.count = std::max(0.0, last - range.first + 1.0);
    return range;
}

} // namespace DabStroke
