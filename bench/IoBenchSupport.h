#pragma once

// The project the file benchmarks share: 3000x3000, four layers.

#include "document/CanvasDocument.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QRandomGenerator>

namespace iobench {

constexpr int kSide = 3000;

// Paint-like content: a white background, soft strokes, a translucent wash and a textured
// patch, so the PNG coder sees flat areas, gradients and some noise as in real work.
inline CanvasDocument paintedDocument()
{
    NewDocumentSettings settings;
    settings.size = QSize(kSide, kSide);
    settings.defaultLayers = 4;
    CanvasDocument doc;
    doc.reset(settings);
    QRandomGenerator random(7);

    QPainter strokes(&doc.layers()[1].image);
    strokes.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 4000; ++i) {
        const QPointF centre(random.bounded(kSide), random.bounded(kSide));
        const double radius = 4 + random.bounded(40);
        QRadialGradient dab(centre, radius);
        const QColor colour = QColor::fromHsv(random.bounded(360), 180, 200, 160);
        dab.setColorAt(0, colour);
        dab.setColorAt(1, Qt::transparent);
        strokes.setPen(Qt::NoPen);
        strokes.setBrush(dab);
        strokes.drawEllipse(centre, radius, radius);
    }
    strokes.end();

    QPainter wash(&doc.layers()[2].image);
    QLinearGradient gradient(0, 0, kSide, kSide);
    gradient.setColorAt(0, QColor(40, 90, 200, 90));
    gradient.setColorAt(1, QColor(220, 120, 30, 40));
    wash.fillRect(QRect(0, 0, kSide, kSide / 2), gradient);
    wash.end();

    QImage &texture = doc.layers()[3].image;
    for (int y = 1000; y < 1600; ++y) {
        auto *line = reinterpret_cast<QRgb *>(texture.scanLine(y));
        for (int x = 1000; x < 1600; ++x)
            line[x] = qPremultiply(qRgba(random.bounded(256), 120, 60, 200));
    }
    doc.invalidateCompositeCache();
    return doc;
}

inline const CanvasDocument &paintedProject()
{
    static const CanvasDocument doc = paintedDocument();
    return doc;
}

inline QList<QImage> paintedLayers()
{
    QList<QImage> images;
    for (const Layer &layer : paintedProject().layers())
        images.append(layer.image);
    return images;
}

} // namespace iobench
