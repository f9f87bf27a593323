/*
 * Turns the text of stack.xml into a flat list of layers, and holds the blend mode table and
 * namespace that the writer shares. parse() streams through the elements once: the image element
 * fills the canvas fields, each stack element pushes inherited group state, and each layer
 * combines its own attributes with the innermost group's. Blend modes the table lacks become
 * Normal and are recorded in the Stack, so the caller can tell what changed. Only a bad canvas
 * size, a document type, a wrong first element or malformed XML makes the parse fail; other
 * unusable values fall back to defaults.
 */
#include "io/OpenRasterStack.h"

#include <QXmlStreamReader>

#include <cmath>

namespace OpenRasterStack {

namespace {

    struct ModeName
    {
        const char *op;
        const char *mode;
    };

    // Searched in both directions by exact, case-sensitive match, with the first hit winning. Keep
    // both columns free of duplicates so a mode survives being written and read back.
    constexpr ModeName kModes[] = {
        { "svg:src-over", "Normal" },
        { "svg:multiply", "Multiply" },
        { "svg:screen", "Screen" },
        { "svg:overlay", "Overlay" },
    };

    // Offsets are clamped far outside any canvas: the layer is clipped away either way, and the
    // painter never sees a coordinate that could overflow.
    constexpr double kMaxOffset = 1 << 24;

    void setError(QString *error, const QString &message)
    {
        if (error)
            *error = message;
    }

    // An absent attribute reads as empty text, which fails to convert and so gives the fallback.
    // The finite check is needed because "inf" and "nan" can convert successfully.
    double readNumber(const QXmlStreamAttributes &attributes, QLatin1String name, double fallback)
    {
        bool ok = false;
        const double value = attributes.value(name).toDouble(&ok);
        return ok && std::isfinite(value) ? value : fallback;
    }

    int readOffset(const QXmlStreamAttributes &attributes, QLatin1String name)
    {
        const double value = readNumber(attributes, name, 0.0);
        // The clamp must come before the rounding so the result fits an int: 1e12 becomes
        // 16777216. Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3.
        return int(std::lround(qBound(-kMaxOffset, value, kMaxOffset)));
    }

    bool readFlag(const QXmlStreamAttributes &attributes, QLatin1String name)
    {
        const QStringView value = attributes.value(name).trimmed();
        return value == QLatin1String("true") || value == QLatin1String("1");
    }

    // Only the exact word "hidden" hides; a missing or unknown value leaves the layer visible.
    bool isHidden(const QXmlStreamAttributes &attributes)
    {
        return attributes.value(QLatin1String("visibility")).trimmed() == QLatin1String("hidden");
    }

    // Missing or unreadable opacity means opaque, and 1.7 is cut to 1.0. Staying within 0 to 1
    // keeps the products with group opacities in that range too.
    double readOpacity(const QXmlStreamAttributes &attributes)
    {
        return qBound(0.0, readNumber(attributes, QLatin1String("opacity"), 1.0), 1.0);
    }

    // Keeps each operation once, in the order first met, however many layers use it.
    void noteMode(Stack *stack, const QString &op)
    {
        if (!stack->replacedModes.contains(op))
            stack->replacedModes.append(op);
    }

    // What a group passes on to everything inside it.
    struct GroupState
    {
        bool visible = true;
        double opacity = 1.0;
    };

    // The prefix the image binds to our namespace, with its colon; empty when it binds none.
    // Names are read as written: prefixes are ours to resolve, so that one nobody declared
    // (as some writers leave them) does not make the whole file unreadable.
    QString vendorPrefix(const QXmlStreamAttributes &attributes)
    {
        const QLatin1String declaration("xmlns:");
        // With namespace processing off, declarations show up here as ordinary attributes. For
        // example, xmlns:q bound to our namespace yields "q:".
        for (const QXmlStreamAttribute &attribute : attributes) {
            const QStringView name = attribute.qualifiedName();
            if (name.startsWith(declaration) && name.size() > declaration.size()
                && attribute.value() == vendorNamespace())
                return name.mid(declaration.size()).toString() + QLatin1Char(':');
        }
        return QString();
    }

    QStringView vendorValue(
        const QXmlStreamAttributes &attributes, const QString &prefix, QLatin1String name)
    {
        // Without this check an empty prefix would match a plain "background" attribute that is
        // not ours. The returned view points into the attributes, so it must not outlive them.
        if (prefix.isEmpty())
            return QStringView();
        return attributes.value(prefix + name);
    }

    // Width and height are required; everything after them is optional and leaves the Stack's
    // default in place when absent.
    bool readImage(const QXmlStreamAttributes &attributes, Stack *stack, QString *error)
    {
        bool wide = false;
        bool high = false;
        const int width = attributes.value(QLatin1String("w")).trimmed().toInt(&wide);
        const int height = attributes.value(QLatin1String("h")).trimmed().toInt(&high);
        if (!wide || !high || width < 1 || height < 1) {
            setError(error, QStringLiteral("OpenRaster canvas size is invalid."));
            return false;
        }
        stack->size = QSize(width, height);
        // We keep one resolution for both axes; a file may give only one of them.
        for (const QLatin1String name : { QLatin1String("xres"), QLatin1String("yres") }) {
            // The fallback of 0 lies outside the accepted range, so a missing or unusable xres
            // moves on to yres: xres="0" with yres="300" gives 300.
            const double dpi = readNumber(attributes, name, 0.0);
            if (dpi >= 1.0 && dpi <= 100000.0) {
                stack->dpi = int(std::lround(dpi));
                break;
            }
        }
        const QString vendor = vendorPrefix(attributes);
        const QColor color
            = QColor::fromString(vendorValue(attributes, vendor, QLatin1String("background")));
        // An absent or unparsable colour is invalid and leaves all three background fields alone.
        // With a valid colour, a missing transparent-background attribute means an opaque
        // background.
        if (color.isValid()) {
            stack->hasBackground = true;
            stack->backgroundColor = color;
            stack->transparentBackground
                = vendorValue(attributes, vendor, QLatin1String("transparent-background"))
                == QLatin1String("true");
        }
        const QStringView colorSpace
            = vendorValue(attributes, vendor, QLatin1String("color-space"));
        if (!colorSpace.isEmpty())
            stack->colorSpace = colorSpace.toString();
        bool depthOk = false;
        const int depth
            = vendorValue(attributes, vendor, QLatin1String("bit-depth")).toInt(&depthOk);
        if (depthOk)
            stack->bitDepth = depth;
        return true;
    }

    void readGroup(const QXmlStreamAttributes &attributes, QList<GroupState> *groups, Stack *stack)
    {
        // Starts from a copy of the parent's state, so nesting accumulates: a group at 0.5 inside
        // another at 0.5 passes on 0.25. The root's own attributes are not applied.
        GroupState state = groups->isEmpty() ? GroupState() : groups->constLast();
        if (!groups->isEmpty()) {
            // The root stack is the image itself; only stacks inside it are groups.
            stack->hadGroups = true;
            state.visible = state.visible && !isHidden(attributes);
            state.opacity *= readOpacity(attributes);
            const QString op = attributes.value(QLatin1String("composite-op")).trimmed().toString();
            QString mode;
            // A group's blend mode is not handed down to its layers, so any named operation other
            // than Normal is recorded as replaced. The mode is compared only after a successful
            // lookup has filled it.
            if (!op.isEmpty()
                && (!blendModeForCompositeOp(op, &mode) || mode != QLatin1String("Normal")))
                noteMode(stack, op);
        }
        groups->append(state);
    }

    StackLayer readLayer(
        const QXmlStreamAttributes &attributes, const GroupState &group, Stack *stack)
    {
        StackLayer layer;
        layer.name = attributes.value(QLatin1String("name")).toString();
        layer.source = attributes.value(QLatin1String("src")).trimmed().toString();
        layer.x = readOffset(attributes, QLatin1String("x"));
        layer.y = readOffset(attributes, QLatin1String("y"));
        layer.opacity = readOpacity(attributes) * group.opacity;
        layer.visible = group.visible && !isHidden(attributes);
        const QString op = attributes.value(QLatin1String("composite-op")).trimmed().toString();
        // A failed lookup leaves the output untouched, so Normal is set explicitly after the
        // operation is recorded.
        if (!blendModeForCompositeOp(op, &layer.blendMode)) {
            noteMode(stack, op);
            layer.blendMode = QStringLiteral("Normal");
        }
        layer.locked = readFlag(attributes, QLatin1String("edit-locked"));
        layer.alphaLock = readFlag(attributes, QLatin1String("alpha-preserve"));
        layer.selected = readFlag(attributes, QLatin1String("selected"));
        return layer;
    }

} // namespace

// Writer and reader must agree on this exact text; changing it would make the reader ignore the
// extra attributes in files already saved.
QString vendorNamespace()
{
    return QStringLiteral("urn:quellora:openraster");
}

// On false, mode keeps its previous value, so callers must supply their own replacement.
bool blendModeForCompositeOp(const QString &op, QString *mode)
{
    if (op.isEmpty()) {
        *mode = QStringLiteral("Normal");
        return true;
    }
    for (const ModeName &entry : kModes) {
        if (op == QLatin1String(entry.op)) {
            *mode = QLatin1String(entry.mode);
            return true;
        }
    }
    return false;
}

QString compositeOpForBlendMode(const QString &mode)
{
    for (const ModeName &entry : kModes) {
        if (mode == QLatin1String(entry.mode))
            return QLatin1String(entry.op);
    }
    // A name we do not know composites as Normal, so that is what it is written as.
    return QStringLiteral("svg:src-over");
}

// Expects a freshly constructed Stack, because layers are appended and absent values are not
// reset. After a failure it may be partly filled, for instance with the canvas size, and should be
// discarded.
bool parse(const QByteArray &xml, Stack *stack, QString *error)
{
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    QList<GroupState> groups;
    QList<StackLayer> topFirst;
    bool sawImage = false;
    // The loop also ends on a reader error, hence the check that follows it.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // A layer stack never needs one; refusing it rules out entity expansion.
            setError(
                error, QStringLiteral("stack.xml declares a document type, which is not allowed."));
            return false;
        case QXmlStreamReader::StartElement: {
            // Only unprefixed names are the format's: <ext:layer> is someone else's element.
            const QStringView name = reader.qualifiedName();
            if (!sawImage) {
                if (name != QLatin1String("image")) {
                    setError(error, QStringLiteral("stack.xml does not describe an image."));
                    return false;
                }
                sawImage = true;
                if (!readImage(reader.attributes(), stack, error))
                    return false;
            } else if (name == QLatin1String("stack")) {
                readGroup(reader.attributes(), &groups, stack);
            } else if (name == QLatin1String("layer") && !groups.isEmpty()) {
                topFirst.append(readLayer(reader.attributes(), groups.constLast(), stack));
                // Consumes everything up to the layer's end tag, so nothing nested inside it is
                // taken for a layer or group.
                reader.skipCurrentElement();
            } else {
                // Drops the whole subtree, including any stacks in an unknown element, as well as
                // a layer found outside every stack.
                reader.skipCurrentElement();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            // Balances the push made at the matching start tag, so later siblings see the
            // enclosing group's state again.
            if (reader.qualifiedName() == QLatin1String("stack") && !groups.isEmpty())
                groups.removeLast();
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        setError(error,
            QStringLiteral("stack.xml is malformed: %1 (line %2).")
                .arg(reader.errorString())
                .arg(reader.lineNumber()));
        return false;
    }
    if (!sawImage) {
        setError(error, QStringLiteral("stack.xml does not describe an image."));
        return false;
    }
    // The file lists the topmost layer first, so A, B, C is stored as C, B, A. Doing this last
    // means a failed parse adds no layers.
    for (auto it = topFirst.crbegin(); it != topFirst.crend(); ++it)
        stack->layers.append(*it);
    return true;
}

} // namespace OpenRasterStack
