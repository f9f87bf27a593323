/*
 * Handles presses for tools that act at once: fill, colour pick, text and zoom. Each handler
 * validates the press first, then does its work through the host, and reports most refusals as a
 * status text. Fill edits a copied document state and hands the pair of states over as one
 * command, so a refused fill leaves the document as it was. The two pickers share one routine, and
 * text needs two presses, with the first tap of a pen remembered by the host in between.
 */
#include "session/interactions/ClickInteractions.h"

#include "canvas/BusyCursor.h"
#include "canvas/CanvasGeometry.h"
#include "commands/Command.h"
#include "document/CanvasDocument.h"
#include "session/SessionView.h"
#include "tools/SelectionModel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

namespace {

bool validActiveIndex(const DocumentState &state)
{
    return state.activeLayerIndex >= 0 && state.activeLayerIndex < state.layers.size();
}

// Whether the fill colour, after the fill opacity, still covers anything.
bool fillColorVisible(const QColor &color, double opacity)
{
    // NaN gets its own case because clamp would pass it through to lround; it counts as full
    // opacity. The product is judged in 8-bit steps: an opaque colour at opacity 0.001 gives
    // 0.255, which rounds to 0 and is invisible.
    const double clamped = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
    return std::lround(color.alphaF() * clamped * 255.0) > 0;
}

// Comparing in floating point first keeps a huge or NaN position from overflowing int.
bool canvasPixel(const QPointF &position, const QSize &canvas, QPoint *out)
{
    const bool finite = std::isfinite(position.x()) && std::isfinite(position.y());
    // Floor, not a cast, since a cast would turn -0.3 into column 0; floor gives -1, which is
    // refused below. A non-finite position is mapped to -1 for the same refusal. On a canvas 100
    // wide, 99.9 is column 99 and 100.0 is outside.
    const double x = finite ? std::floor(position.x()) : -1.0;
    const double y = finite ? std::floor(position.y()) : -1.0;
    if (x < 0 || y < 0 || x >= canvas.width() || y >= canvas.height())
        return false;
    *out = QPoint(int(x), int(y));
    return true;
}

FillResult fillLayer(const DocumentState &before, QImage &target, const QPoint &seed,
    const QColor &color, const FillSettings &settings)
{
    // The region's lists grow with the area filled; a refused allocation refuses the fill.
    try {
        // Without sampling all layers, the region is matched on the target's own pixels.
        if (!settings.sampleAllLayers)
            return FillEngine::floodFill(target, seed, color, settings);
        // The composite is built in a separate document, so the edited one is not disturbed. It
        // only decides which pixels match; the colour still goes into the target layer alone.
        CanvasDocument composite;
        composite.restore(before);
        const QImage sampled
            = composite.compositedImage(true).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const FillRegion region = FillEngine::matchedRegion(sampled, seed, settings);
        return FillEngine::fillRegion(target, region, color, settings);
    } catch (const std::bad_alloc &) {
        // The target may be partly painted by now. The caller must drop it, which press does by
        // returning before anything is recorded.
        return FillResult { QRect(), 0, true };
    }
}

} // namespace

void FillClick::press(const TabletInputEvent &event)
{
    if (!event.buttons.testFlag(Qt::LeftButton) || !host().activeLayerWritable())
        return;
    CanvasDocument &document = host().editedDocument();
    if (!std::as_const(document).activeImage()) {
        host().showStatus(QStringLiteral("No active layer image for fill"));
        return;
    }
    QPoint seed;
    if (!canvasPixel(event.canvasPosition, document.size(), &seed)) {
        host().showStatus(QStringLiteral("Fill position is outside the canvas"));
        return;
    }
    const BusyCursor busy;
    const DocumentState before = document.snapshot();
    // Images share their pixels until one is written, so painting the layer in this copy leaves
    // the pixels in "before" intact for undo.
    DocumentState after = before;
    if (!validActiveIndex(after)) {
        host().showStatus(QStringLiteral("No active layer for fill"));
        return;
    }
    Layer &layer = after.layers[after.activeLayerIndex];
    // Taken before the fill, this keeps the old alpha of a locked layer. A null image means there
    // is no alpha to put back.
    const QImage alphaSource = layer.alphaLock ? layer.image : QImage();
    const CanvasToolSettings &settings = host().toolSettings();
    const FillResult result
        = fillLayer(before, layer.image, seed, settings.foreground, settings.fill);
    // Tested before the pixel count: a refused fill also reports 0 changed pixels and would
    // otherwise be announced as having made no changes.
    if (result.outOfMemory) {
        host().showStatus(QStringLiteral("Not enough memory to fill."));
        return;
    }
    if (result.changedPixels > 0 && result.dirtyRect.isValid()) {
        if (!alphaSource.isNull())
            restoreAlphaInRect(layer.image, alphaSource, result.dirtyRect);
        after.modified = true;
        // The key is read from the image before the fill, so it identifies the content that the
        // dirty rectangle is a change to.
        const LayerArea changed { layer.id, result.dirtyRect,
            before.layers.at(before.activeLayerIndex).image.cacheKey() };
        auto command = std::make_unique<DocumentSnapshotCommand>(
            QStringLiteral("Fill"), &document, before, after);
        // The frame then recomposites the filled area only.
        command->setChangedAreas({ changed });
        host().record(std::move(command));
        host().paintedWith(settings.foreground);
        host().showStatus(QStringLiteral("Fill changed %1 pixels").arg(result.changedPixels));
        return;
    }
    if (!fillColorVisible(settings.foreground, settings.fill.opacity))
        host().showStatus(
            QStringLiteral("Fill made no visible change because the fill color is transparent"));
    else
        host().showStatus(QStringLiteral("Fill made no changes"));
}

namespace {

void pickColor(InteractionHost &host, const TabletInputEvent &event)
{
    const QImage composite = host.editedDocument().compositedImage(true);
    const QPointF position = event.canvasPosition;
    if (!std::isfinite(position.x()) || !std::isfinite(position.y()))
        return;
    // Rounded halves away from zero, compared in floating point so no position overflows.
    const double x = std::round(position.x());
    const double y = std::round(position.y());
    // A null composite has width 0, so it refuses every position here. With a width of 100, -0.4
    // rounds to zero and picks column 0, while 99.5 rounds to 100 and picks nothing.
    if (x < 0 || y < 0 || x >= composite.width() || y >= composite.height())
        return;
    const QColor color = composite.pixelColor(int(x), int(y));
    host.colorChosen(color);
    host.showStatus(QStringLiteral("Picked color %1").arg(color.name(QColor::HexArgb)));
}

} // namespace

// Neither the button nor the layer's writability is tested, as picking only reads the composite.
void ColorPickClick::press(const TabletInputEvent &event)
{
    pickColor(host(), event);
}

void ModifierPickDrag::press(const TabletInputEvent &event)
{
    // Opened before the pick and whatever its outcome, so a press outside the canvas also holds
    // the drag until release or finish.
    m_open = true;
    pickColor(host(), event);
}

namespace {

constexpr qint64 kDoubleTapMs = 500;
// Measured between widget positions, so the canvas zoom does not change how close two taps must
// be.
constexpr double kDoubleTapDistance = 24.0;

} // namespace

void TextClick::press(const TabletInputEvent &event)
{
    if (!event.buttons.testFlag(Qt::LeftButton))
        return;
    // Comes before the pointer kind is looked at, so a reported double click inserts text for a
    // pen too.
    if (event.repeatedClick) {
        insert(event);
        return;
    }
    if (event.pointerKind == PointerKind::Pen || event.pointerKind == PointerKind::Eraser) {
        if (secondTap(event)) {
            insert(event);
            return;
        }
        host().showStatus(QStringLiteral(
            "Double-tap the canvas to insert text with font, size, and color settings"));
        return;
    }
    host().showStatus(QStringLiteral(
        "Double-click the canvas to insert text with font, size, and color settings"));
}

// A pen sends no double click of its own: two taps close in time and place make one.
bool TextClick::secondTap(const TabletInputEvent &event)
{
    TextTap &last = host().lastTextTap();
    const qint64 now = event.timestampNs / 1000000;
    const qint64 since = now - last.ms;
    const QPointF offset = event.position - last.position;
    // Both limits are inclusive, and a timestamp that runs backwards never pairs. Taps at 1000 and
    // 1400 ms that lie (12, 16) apart are at distance 20 and pair up; a second tap at 1501 ms does
    // not.
    if (last.valid && since >= 0 && since <= kDoubleTapMs
        && std::hypot(offset.x(), offset.y()) <= kDoubleTapDistance) {
        // Forgetting the pair makes a quick third tap the start of a new one instead of a second
        // insertion.
        last = TextTap();
        return true;
    }
    // A tap that fails to pair becomes the first tap of the next attempt.
    last = TextTap { true, now, event.position };
    return false;
}

// The text and its settings come from whoever answers the text request (the window's dialog);
// without an answer nothing is inserted.
void TextClick::insert(const TabletInputEvent &event)
{
    if (!host().activeLayerWritable())
        return;
    const QRect selection = host().selectionModel().rect();
    // A valid selection decides the place, wherever the press was. The check below accepts the
    // right and bottom edges too, since QRectF counts its edges as inside.
    const QPointF position
        = selection.isValid() ? QPointF(selection.topLeft()) : event.canvasPosition;
    const QSize size = host().editedDocument().size();
    if (!QRectF(0, 0, size.width(), size.height()).contains(position)) {
        host().showStatus(QStringLiteral("Text position is outside the canvas"));
        return;
    }

    // Working on a copy means that an unanswered request leaves the tool settings unchanged.
    TextSettings settings = host().toolSettings().text;
    settings.color = host().toolSettings().foreground;
    QString text;
    if (!host().requestText(&settings, &text))
        return;

    // Only the family and the point size are carried over from the chosen font; its other
    // attributes come from the base font. A font sized in pixels reports a point size of -1, hence
    // the default.
    QFont font = host().baseTextFont();
    if (!settings.font.family().isEmpty())
        font.setFamily(settings.font.family());
    font.setPointSize(settings.font.pointSize() < 1 ? TextSettings::kDefaultPointSize
                                                    : settings.font.pointSize());
    settings.font = font;
    // With a selection its size replaces the text box of the settings; without one the box stays
    // as requested.
    if (selection.isValid()) {
        settings.boxWidth = selection.width();
        settings.boxHeight = selection.height();
    }
    host().textSettingsChosen(settings);
    host().insertText(position, text, settings);
}

void ZoomClick::press(const TabletInputEvent &event)
{
    host().zoomView(
        event.position, event.modifiers.testFlag(Qt::AltModifier) ? kZoomOutStep : kZoomInStep);
}
