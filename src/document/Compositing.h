#pragma once

#include <QPainter>
#include <QString>
#include <QStringList>

// The four blend modes a layer can name; any other text composites as "Normal".
QStringList blendModeNames();
QPainter::CompositionMode compositionModeForBlend(const QString &blendMode);
