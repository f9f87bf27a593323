/*
 * Turns tool settings into pages of controls and user edits back into settings. The constructor
 * builds one page per catalogue entry, in catalogue order, and setActiveTool picks a page by enum
 * value, so the two orders have to agree. Setters store the struct first and then show it with
 * signals blocked; an edit runs an emit method that reads its page's controls back and sends the
 * whole result. Brush, eraser, fill and text keep a stored struct between edits, while selection,
 * shape and transform values live in their controls alone.
 */
#include "ui/ToolOptionsPanel.h"

#include "session/interactions/CanvasInteraction.h"
#include "tools/BrushSizeSteps.h"
#include "tools/SelectionModel.h"
#include "tools/ToolCatalog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

constexpr int kPanelMargin = 6;

// Blocks the signals of every given control for its lifetime and then gives each one back
// the blocked state it had before, so a setter can never emit half-updated settings.
class SignalsBlocked final
{
public:
    // The pointers are only borrowed: the controls must outlive this object, which holds when it
    // is a local in a setter.
    SignalsBlocked(std::initializer_list<QObject *> objects)
    {
        // Room is reserved up front so that the blockers are built in place and never moved while
        // the list grows.
        m_blockers.reserve(objects.size());
        for (QObject *object : objects)
            m_blockers.emplace_back(object);
    }

private:
    // Destroying the vector destroys the blockers, and that is what restores the controls; no
    // explicit unblocking is needed.
    std::vector<QSignalBlocker> m_blockers;
};

// The page becomes the parent and so owns the box. The object name is optional and lets code
// outside the panel find the control with findChild.
QSpinBox *makeSpinBox(QWidget *page, int minimum, int maximum, const char *objectName = nullptr)
{
    auto *box = new QSpinBox(page);
    // The range has to be set before any value: a new QSpinBox accepts 0 to 99, so a later
    // setValue(255) would otherwise stop at 99. A minimum above 0 also moves the initial 0 up to
    // that minimum.
    box->setRange(minimum, maximum);
    if (objectName)
        box->setObjectName(QLatin1String(objectName));
    return box;
}

QCheckBox *makeCheckBox(QWidget *page, const QString &text, const char *objectName = nullptr)
{
    auto *box = new QCheckBox(text, page);
    if (objectName)
        box->setObjectName(QLatin1String(objectName));
    return box;
}

// The value is clamped into the control's range before it becomes an int: a NaN or huge
// setting from outside must not reach a conversion whose result would be undefined.
double clampedTo(const QSpinBox *box, double value)
{
    // NaN needs its own branch because std::clamp compares with < and both comparisons are false
    // for NaN, so it would be handed back unchanged. Infinities need no such care and end at one
    // of the limits.
    if (std::isnan(value))
        return box->minimum();
    return std::clamp(value, double(box->minimum()), double(box->maximum()));
}

// For values counted in whole units: 12.9 is shown as 12, and a value above the maximum is shown
// as the maximum.
void showTruncated(QSpinBox *box, double value)
{
    box->setValue(static_cast<int>(clampedTo(box, value)));
}

// Shows a 0 to 1 setting as a percentage. It rounds rather than truncates because products such as
// 0.29 * 100 come out just below 29 in binary floating point and would be shown as 28. The clamp
// works on the percentage, so a fraction of 0 appears as 1 in a box whose minimum is 1.
void showPercent(QSpinBox *box, double fraction)
{
    box->setValue(static_cast<int>(std::lround(clampedTo(box, fraction * 100.0))));
}

// The inverse of showPercent for whole percentages: 35 in the box gives 0.35.
double fraction(const QSpinBox *box)
{
    return box->value() / 100.0;
}

// Joins one signal of several controls to one emit method. Control is deduced from the list, so
// its pointers must all have the same type; that is why a QDoubleSpinBox is connected separately
// from the QSpinBox group.
template<typename Control, typename Signal>
void connectEach(std::initializer_list<Control *> controls, Signal signal, ToolOptionsPanel *panel,
    void (ToolOptionsPanel::*emitter)())
{
    // The signals carry the new value but the emitters take no argument; Qt allows a slot to drop
    // trailing arguments, and the emitters read the controls themselves.
    for (Control *control : controls)
        QObject::connect(control, signal, panel, emitter);
}

} // namespace

// Builds all pages at once, so the setters can fill pages that are not on display.
ToolOptionsPanel::ToolOptionsPanel(QWidget *parent)
    : QWidget(parent)
{
    m_pages = new QStackedWidget(this);
    // The position in the stack is the only link between a page and its tool. Each entry must add
    // exactly one page, even an empty one, or the pages after it would shift against the ToolType
    // values.
    for (const ToolEntry &entry : toolEntries())
        m_pages->addWidget(buildPage(entry));

    // The longest pages scroll inside the dock rather than set the window's minimum height.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    // Lets the scroll area stretch the pages to the width of the dock; otherwise they would stay
    // at their own preferred size.
    scroll->setWidgetResizable(true);
    // With no horizontal bar, content wider than the dock is cut off, not scrolled, so labels and
    // fields should stay narrow.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_pages);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPanelMargin, kPanelMargin, kPanelMargin, kPanelMargin);
    layout->addWidget(scroll);
    m_pages->setCurrentIndex(0);
}

// Chooses the page for an entry. A hint takes precedence over the type, so an entry with a hint
// gets only text even if its type has a builder below. The control pointers of that tool then stay
// null, which is why the setters test for them.
QWidget *ToolOptionsPanel::buildPage(const ToolEntry &entry)
{
    if (entry.optionsHint)
        return buildPlaceholderPage(QString::fromUtf8(entry.optionsHint));
    switch (entry.type) {
    case ToolType::Brush:
        return buildBrushPage();
    case ToolType::Eraser:
        return buildEraserPage();
    case ToolType::Fill:
        return buildFillPage();
    case ToolType::Selection:
        return buildSelectionPage();
    case ToolType::Transform:
        return buildTransformPage();
    case ToolType::Shape:
        return buildShapePage();
    case ToolType::Text:
        return buildTextPage();
    default:
        break;
    }
    // Types without options still get a blank page to hold their place in the stack.
    return buildPlaceholderPage(QString());
}

QLabel *ToolOptionsPanel::buildPlaceholderPage(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Builds the controls first, then connects them, then shows the stored settings. The page has no
// parent here; adding it to the stack gives it one.
QWidget *ToolOptionsPanel::buildBrushPage()
{
    auto *page = new QWidget;
    m_brushSize = makeSpinBox(page, kMinimumBrushSize, kMaximumBrushSize, "BrushSize");
    m_brushOpacity = makeSpinBox(page, 1, 100, "BrushOpacity");
    m_brushFlow = makeSpinBox(page, 1, 100, "BrushFlow");
    m_brushHardness = makeSpinBox(page, 0, 100, "BrushHardness");
    m_brushSpacing = new QDoubleSpinBox(page);
    m_brushSpacing->setObjectName(QStringLiteral("BrushSpacing"));
    // Spacing is edited as a plain fraction, not a percentage. QDoubleSpinBox keeps two decimals
    // by default, enough for the 0.05 steps, so 0.123 would be shown as 0.12.
    m_brushSpacing->setRange(0.05, 1.0);
    m_brushSpacing->setSingleStep(0.05);
    m_brushPressureSize
        = makeCheckBox(page, QStringLiteral("Pressure controls size"), "BrushPressureSize");
    m_brushPressureOpacity
        = makeCheckBox(page, QStringLiteral("Pressure controls opacity"), "BrushPressureOpacity");

    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Size"), m_brushSize);
    form->addRow(QStringLiteral("Opacity"), m_brushOpacity);
    form->addRow(QStringLiteral("Flow"), m_brushFlow);
    form->addRow(QStringLiteral("Hardness"), m_brushHardness);
    form->addRow(QStringLiteral("Spacing"), m_brushSpacing);
    form->addRow(QString(), m_brushPressureSize);
    form->addRow(QString(), m_brushPressureOpacity);
    m_brushSmoothing = makeSpinBox(page, 0, 100, "BrushSmoothing");
    form->addRow(QStringLiteral("Smoothing"), m_brushSmoothing);
    // Smoothing is not part of BrushSettings, so it has a signal of its own that names the tool,
    // and it is left out of the emitBrush group.
    connect(m_brushSmoothing, &QSpinBox::valueChanged, this,
        [this](int value) { emit strokeSmoothingChanged(ToolType::Brush, value); });

    // Connected only once every control of the page exists, because emitBrush reads all seven
    // whichever one changed.
    connectEach({ m_brushSize, m_brushOpacity, m_brushFlow, m_brushHardness },
        &QSpinBox::valueChanged, this, &ToolOptionsPanel::emitBrush);
    connect(m_brushSpacing, &QDoubleSpinBox::valueChanged, this, &ToolOptionsPanel::emitBrush);
    connectEach({ m_brushPressureSize, m_brushPressureOpacity }, &QAbstractButton::toggled, this,
        &ToolOptionsPanel::emitBrush);
    // Passes the member to its own setter, which makes the store a harmless self-assignment and
    // leaves just the display step. The blocking in the setter keeps this from emitting although
    // the connections are already in place.
    setBrushSettings(m_brushSettings);
    return page;
}

QWidget *ToolOptionsPanel::buildEraserPage()
{
    auto *page = new QWidget;
    m_eraserSize = makeSpinBox(page, kMinimumBrushSize, kMaximumBrushSize);
    m_eraserOpacity = makeSpinBox(page, 1, 100);
    m_eraserAlphaOnly = makeCheckBox(page, QStringLiteral("Erase alpha only"));
    m_eraserCurrentLayer = makeCheckBox(page, QStringLiteral("Erase current layer"));
    m_eraserCurrentLayer->setChecked(true);
    // The box is a fixed statement, not a choice: it stays ticked and disabled, and both
    // setEraserSettings and emitEraser force the matching field to true.
    m_eraserCurrentLayer->setEnabled(false);
    m_eraserCurrentLayer->setToolTip(
        QStringLiteral("Quellora erases only the active layer so lower layers are preserved."));

    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Size"), m_eraserSize);
    form->addRow(QStringLiteral("Opacity"), m_eraserOpacity);
    form->addRow(QString(), m_eraserAlphaOnly);
    form->addRow(QString(), m_eraserCurrentLayer);
    m_eraserSmoothing = makeSpinBox(page, 0, 100, "EraserSmoothing");
    form->addRow(QStringLiteral("Smoothing"), m_eraserSmoothing);
    connect(m_eraserSmoothing, &QSpinBox::valueChanged, this,
        [this](int value) { emit strokeSmoothingChanged(ToolType::Eraser, value); });

    connectEach({ m_eraserSize, m_eraserOpacity }, &QSpinBox::valueChanged, this,
        &ToolOptionsPanel::emitEraser);
    connectEach({ m_eraserAlphaOnly, m_eraserCurrentLayer }, &QAbstractButton::toggled, this,
        &ToolOptionsPanel::emitEraser);
    setEraserSettings(m_eraserSettings);
    return page;
}

QWidget *ToolOptionsPanel::buildFillPage()
{
    auto *page = new QWidget;
    // Tolerance is passed on as a whole number from 0 to 255, unlike opacity, which is converted
    // to a fraction.
    m_fillTolerance = makeSpinBox(page, 0, 255);
    m_fillContiguous = makeCheckBox(page, QStringLiteral("Contiguous"));
    m_fillSampleAllLayers = makeCheckBox(page, QStringLiteral("Sample all layers"));
    m_fillOpacity = makeSpinBox(page, 1, 100);

    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Tolerance"), m_fillTolerance);
    form->addRow(QString(), m_fillContiguous);
    form->addRow(QString(), m_fillSampleAllLayers);
    form->addRow(QStringLiteral("Opacity"), m_fillOpacity);

    connectEach({ m_fillTolerance, m_fillOpacity }, &QSpinBox::valueChanged, this,
        &ToolOptionsPanel::emitFill);
    connectEach({ m_fillContiguous, m_fillSampleAllLayers }, &QAbstractButton::toggled, this,
        &ToolOptionsPanel::emitFill);
    setFillSettings(m_fillSettings);
    return page;
}

// The starting values are set before the connections are made, so building the page sends no
// selection settings. They reach listeners with the first edit.
QWidget *ToolOptionsPanel::buildSelectionPage()
{
    auto *page = new QWidget;
    m_selectionMode = new QComboBox(page);
    // These labels are also data: emitSelection sends the current text as the mode, so renaming or
    // translating one changes what the receiver gets.
    m_selectionMode->addItems({ QStringLiteral("Replace"), QStringLiteral("Add"),
        QStringLiteral("Subtract"), QStringLiteral("Intersect") });
    m_selectionMode->setCurrentIndex(0);
    m_selectionFeather = makeSpinBox(page, 0, SelectionModel::kMaximumFeather);
    m_selectionFeather->setValue(0);
    m_selectionAntiAlias = makeCheckBox(page, QStringLiteral("Anti-aliasing"));
    m_selectionAntiAlias->setChecked(true);

    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Mode"), m_selectionMode);
    form->addRow(QStringLiteral("Feather"), m_selectionFeather);
    form->addRow(QString(), m_selectionAntiAlias);

    connect(
        m_selectionMode, &QComboBox::currentTextChanged, this, &ToolOptionsPanel::emitSelection);
    connect(m_selectionFeather, &QSpinBox::valueChanged, this, &ToolOptionsPanel::emitSelection);
    connect(
        m_selectionAntiAlias, &QAbstractButton::toggled, this, &ToolOptionsPanel::emitSelection);
    return page;
}

// The four values are a request in preparation. They are filled from the selection by
// setSelectionBounds and leave the panel only through the button.
QWidget *ToolOptionsPanel::buildTransformPage()
{
    auto *page = new QWidget;
    m_transformRotation = new QDoubleSpinBox(page);
    m_transformRotation->setRange(-360.0, 360.0);
    m_transformRotation->setSingleStep(5.0);
    m_transformRotation->setSuffix(QStringLiteral(" deg"));
    m_transformRotation->setValue(0.0);
    m_transformWidth = makeSpinBox(page, 1, 8192);
    m_transformWidth->setValue(1);
    m_transformHeight = makeSpinBox(page, 1, 8192);
    m_transformHeight->setValue(1);
    m_transformScale = makeSpinBox(page, 1, 1000);
    m_transformScale->setSuffix(QStringLiteral("%"));
    m_transformScale->setValue(100);
    m_applyTransform = new QPushButton(QStringLiteral("Apply Transform"), page);

    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Rotation"), m_transformRotation);
    form->addRow(QStringLiteral("Width"), m_transformWidth);
    form->addRow(QStringLiteral("Height"), m_transformHeight);
    form->addRow(QStringLiteral("Scale"), m_transformScale);
    form->addRow(QString(), m_applyTransform);

    // Only the button applies: editing the four values alone must not transform anything.
    connect(m_applyTransform, &QAbstractButton::clicked, this,
        &ToolOptionsPanel::emitSelectionTransform);
    // An empty QRect is not valid, so the whole page starts disabled until a real selection
    // arrives.
    setSelectionBounds(QRect());
    return page;
}

QWidget *ToolOptionsPanel::buildShapePage()
{
    auto *page = new QWidget;
    m_shapeStrokeWidth = makeSpinBox(page, CanvasToolSettings::kMinimumShapeStrokeWidth,
        CanvasToolSettings::kMaximumShapeStrokeWidth);
    // Taken from a default-constructed CanvasToolSettings, so the field follows that struct's
    // default if it changes.
    m_shapeStrokeWidth->setValue(CanvasToolSettings().shapeStrokeWidth);
    m_shapeFillEnabled = makeCheckBox(page, QStringLiteral("Fill enabled"));
    m_shapeFillEnabled->setChecked(false);

    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Stroke Width"), m_shapeStrokeWidth);
    form->addRow(QString(), m_shapeFillEnabled);
    form->addRow(
        QStringLiteral("Stroke Color"), new QLabel(QStringLiteral("Uses foreground color"), page));
    form->addRow(
        QStringLiteral("Fill Color"), new QLabel(QStringLiteral("Uses background color"), page));

    connect(m_shapeStrokeWidth, &QSpinBox::valueChanged, this, &ToolOptionsPanel::emitShape);
    connect(m_shapeFillEnabled, &QAbstractButton::toggled, this, &ToolOptionsPanel::emitShape);
    return page;
}

QWidget *ToolOptionsPanel::buildTextPage()
{
    auto *page = new QWidget;
    m_textSize
        = makeSpinBox(page, TextSettings::kMinimumPointSize, TextSettings::kMaximumPointSize);
    // The box limits are converted to int because the spin boxes work in whole units.
    m_textBoxWidth
        = makeSpinBox(page, int(TextSettings::kMinimumBox), int(TextSettings::kMaximumBox));
    m_textBoxHeight
        = makeSpinBox(page, int(TextSettings::kMinimumBox), int(TextSettings::kMaximumBox));

    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Size"), m_textSize);
    form->addRow(QStringLiteral("Box Width"), m_textBoxWidth);
    form->addRow(QStringLiteral("Box Height"), m_textBoxHeight);
    form->addRow(QStringLiteral("Color"), new QLabel(QStringLiteral("Uses foreground RGBA"), page));

    connectEach({ m_textSize, m_textBoxWidth, m_textBoxHeight }, &QSpinBox::valueChanged, this,
        &ToolOptionsPanel::emitText);
    setTextSettings(m_textSettings);
    return page;
}

// Stores the settings exactly as given, while the controls show them rounded and clamped. The
// exact values last until the next edit on the page, when emitBrush replaces them all with what is
// shown: a stored opacity of 0.333 is displayed as 33 and becomes 0.33.
void ToolOptionsPanel::setBrushSettings(const BrushSettings &settings)
{
    m_brushSettings = settings;
    if (!m_brushSize)
        return;
    // This has to be a named variable. A temporary would be destroyed at the end of its own
    // statement and the signals would be live again before the first value is set.
    const SignalsBlocked blocked { m_brushSize, m_brushOpacity, m_brushFlow, m_brushHardness,
        m_brushSpacing, m_brushPressureSize, m_brushPressureOpacity };
    showTruncated(m_brushSize, settings.radius);
    showPercent(m_brushOpacity, settings.opacity);
    showPercent(m_brushFlow, settings.flow);
    showPercent(m_brushHardness, settings.hardness);
    m_brushSpacing->setValue(settings.spacing);
    m_brushPressureSize->setChecked(settings.pressureControlsRadius);
    m_brushPressureOpacity->setChecked(settings.pressureControlsOpacity);
}

void ToolOptionsPanel::setEraserSettings(const EraserSettings &settings)
{
    m_eraserSettings = settings;
    // Overrides whatever the caller passed, and does so before the page check, so the stored copy
    // keeps the rule even without an eraser page.
    m_eraserSettings.eraseCurrentLayer = true;
    if (!m_eraserSize)
        return;
    const SignalsBlocked blocked { m_eraserSize, m_eraserOpacity, m_eraserAlphaOnly,
        m_eraserCurrentLayer };
    showTruncated(m_eraserSize, settings.radius);
    showPercent(m_eraserOpacity, settings.opacity);
    m_eraserAlphaOnly->setChecked(settings.eraseAlphaOnly);
    m_eraserCurrentLayer->setChecked(m_eraserSettings.eraseCurrentLayer);
}

void ToolOptionsPanel::setFillSettings(const FillSettings &settings)
{
    m_fillSettings = settings;
    if (!m_fillTolerance)
        return;
    const SignalsBlocked blocked { m_fillTolerance, m_fillContiguous, m_fillSampleAllLayers,
        m_fillOpacity };
    m_fillTolerance->setValue(settings.tolerance);
    m_fillContiguous->setChecked(settings.contiguous);
    m_fillSampleAllLayers->setChecked(settings.sampleAllLayers);
    showPercent(m_fillOpacity, settings.opacity);
}

void ToolOptionsPanel::setTextSettings(const TextSettings &settings)
{
    m_textSettings = settings;
    // Repaired before anything is shown, and the lines below read the member, not the argument, so
    // that the controls display the repaired values.
    m_textSettings.repair();
    if (!m_textSize)
        return;
    const SignalsBlocked blocked { m_textSize, m_textBoxWidth, m_textBoxHeight };
    m_textSize->setValue(m_textSettings.font.pointSize());
    showTruncated(m_textBoxWidth, m_textSettings.boxWidth);
    showTruncated(m_textBoxHeight, m_textSettings.boxHeight);
}

// Shows the page of the given tool. A value outside the stack leaves the current page as it is.
void ToolOptionsPanel::setActiveTool(ToolType type)
{
    const int index = static_cast<int>(type);
    if (index < 0 || index >= m_pages->count())
        return;
    m_pages->setCurrentIndex(index);
}

// Receives the bounds of the selection and prepares the transform page for them. An invalid
// rectangle, one with no width or no height, only disables the controls; their old values remain
// visible.
void ToolOptionsPanel::setSelectionBounds(const QRect &selection)
{
    if (!m_applyTransform)
        return;
    const bool enabled = selection.isValid();
    for (QWidget *control : std::initializer_list<QWidget *> { m_transformRotation,
             m_transformWidth, m_transformHeight, m_transformScale, m_applyTransform })
        control->setEnabled(enabled);
    if (!enabled)
        return;
    // No signals are blocked here because none of these value changes is connected; only the
    // button's click is. Sizes above 8192 are held at that limit by the spin box.
    m_transformWidth->setValue(selection.width());
    m_transformHeight->setValue(selection.height());
    // Rotation and scale go back to neutral, so a turn entered for one selection is not carried
    // over to the next.
    m_transformRotation->setValue(0.0);
    m_transformScale->setValue(100);
}

// Rebuilds the brush fields from the controls, so one edit reports all seven. The Size field is
// the radius itself: Size 24 with Opacity 80 gives radius 24 and opacity 0.8.
void ToolOptionsPanel::emitBrush()
{
    m_brushSettings.radius = m_brushSize->value();
    m_brushSettings.opacity = fraction(m_brushOpacity);
    m_brushSettings.flow = fraction(m_brushFlow);
    m_brushSettings.hardness = fraction(m_brushHardness);
    m_brushSettings.spacing = m_brushSpacing->value();
    m_brushSettings.pressureControlsRadius = m_brushPressureSize->isChecked();
    m_brushSettings.pressureControlsOpacity = m_brushPressureOpacity->isChecked();
    emit brushSettingsChanged(m_brushSettings);
}

void ToolOptionsPanel::emitEraser()
{
    m_eraserSettings.radius = m_eraserSize->value();
    m_eraserSettings.opacity = fraction(m_eraserOpacity);
    m_eraserSettings.eraseAlphaOnly = m_eraserAlphaOnly->isChecked();
    m_eraserSettings.eraseCurrentLayer = true;
    emit eraserSettingsChanged(m_eraserSettings);
}

// Writes into the stored struct instead of a fresh one, so a field without a control here would
// keep its last value.
void ToolOptionsPanel::emitFill()
{
    m_fillSettings.tolerance = m_fillTolerance->value();
    m_fillSettings.contiguous = m_fillContiguous->isChecked();
    m_fillSettings.sampleAllLayers = m_fillSampleAllLayers->isChecked();
    m_fillSettings.opacity = fraction(m_fillOpacity);
    emit fillSettingsChanged(m_fillSettings);
}

void ToolOptionsPanel::emitText()
{
    // Starts from the stored font and changes the size alone, so family and style picked elsewhere
    // survive an edit here. The colour likewise stays as stored, since this page has no control
    // for it.
    QFont font = m_textSettings.font;
    font.setPointSize(m_textSize->value());
    m_textSettings.font = font;
    m_textSettings.boxWidth = m_textBoxWidth->value();
    m_textSettings.boxHeight = m_textBoxHeight->value();
    emit textSettingsChanged(m_textSettings);
}

void ToolOptionsPanel::emitSelection()
{
    emit selectionSettingsChanged(m_selectionMode->currentText(), m_selectionFeather->value(),
        m_selectionAntiAlias->isChecked());
}

// Sends the raw fields without combining them: width 200, height 100 and scale 50 go out as just
// that, and the receiver decides how scale and size work together.
void ToolOptionsPanel::emitSelectionTransform()
{
    emit selectionTransformRequested(m_transformRotation->value(), m_transformWidth->value(),
        m_transformHeight->value(), m_transformScale->value());
}

void ToolOptionsPanel::emitShape()
{
    emit shapeSettingsChanged(m_shapeStrokeWidth->value(), m_shapeFillEnabled->isChecked());
}

// Shows a smoothing value without emitting. Tools other than Brush and Eraser have no such field
// and are ignored, as is a page that was not built; values outside 0 to 100 are clamped by the
// spin box.
void ToolOptionsPanel::setStrokeSmoothing(ToolType tool, int smoothing)
{
    QSpinBox *field = tool == ToolType::Eraser ? m_eraserSmoothing
        : tool == ToolType::Brush              ? m_brushSmoothing
                                               : nullptr;
    if (!field)
        return;
    const QSignalBlocker blocker(field);
    field->setValue(smoothing);
}
