#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// The layer stack of an OpenRaster file as "stack.xml" describes it, groups already
// flattened: each layer carries the visibility and opacity its enclosing groups give it.
namespace OpenRasterStack {

struct StackLayer
{
    QString name; // empty when the file gives none
    QString source; // entry name of the layer's PNG
    int x = 0;
    int y = 0;
    double opacity = 1.0;
    bool visible = true;
    QString blendMode = QStringLiteral("Normal");
    bool locked = false;
    bool alphaLock = false;
    bool selected = false;
};

// What a file without a usable xres or yres means, as the format defines it.
constexpr int kDefaultDpi = 72;

struct Stack
{
    QSize size;
    int dpi = kDefaultDpi;
    QList<StackLayer> layers; // bottom first, as a document keeps them
    QStringList replacedModes;
    bool hadGroups = false;
    // Written by this program only; other files leave the background transparent.
    bool hasBackground = false;
    QColor backgroundColor = Qt::white;
    bool transparentBackground = true;
    QString colorSpace = QStringLiteral("sRGB");
    int bitDepth = 8;
};

bool parse(const QByteArray &xml, Stack *stack, QString *error);

// Our blend mode for an OpenRaster composite operation and back; an empty name is Normal.
bool blendModeForCompositeOp(const QString &op, QString *mode);
QString compositeOpForBlendMode(const QString &mode);

// Namespace of the attributes this program adds to "image" for what the format lacks.
QString vendorNamespace();

} // namespace OpenRasterStack
