#pragma once

#include "engines/BrushEngine.h"
#include "engines/EraserEngine.h"
#include "engines/FillEngine.h"
#include "engines/TextEngine.h"
#include "tools/Tool.h"

#include <QRect>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
struct ToolEntry;

// The content of the "Tool Options" dock: one page of controls per tool, indexed by the
// ToolType value. A user change emits the complete settings of its page; the setters only
// show values and never emit, so a refresh from the canvas is never taken for user input.
class ToolOptionsPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit ToolOptionsPanel(QWidget *parent = nullptr);

    void setBrushSettings(const BrushSettings &settings);
    void setEraserSettings(const EraserSettings &settings);
    void setFillSettings(const FillSettings &settings);
    void setTextSettings(const TextSettings &settings);
    // The Smoothing field of the Brush or Eraser page.
    void setStrokeSmoothing(ToolType tool, int smoothing);

public slots:
    void setActiveTool(ToolType type);
    // An invalid rectangle disables the transform controls; a valid one enables them and resets
    // rotation to 0 and scale to 100.
    void setSelectionBounds(const QRect &selection);

signals:
    void brushSettingsChanged(const BrushSettings &settings);
    void eraserSettingsChanged(const EraserSettings &settings);
    void fillSettingsChanged(const FillSettings &settings);
    void textSettingsChanged(const TextSettings &settings);
    void selectionSettingsChanged(const QString &mode, int feather, bool antiAlias);
    void selectionTransformRequested(
        double rotationDegrees, int targetWidth, int targetHeight, int scalePercent);
    void shapeSettingsChanged(int strokeWidth, bool fillEnabled);
    void strokeSmoothingChanged(ToolType tool, int smoothing);

private:
    QWidget *buildBrushPage();
    QWidget *buildEraserPage();
    QWidget *buildFillPage();
    QWidget *buildSelectionPage();
    QWidget *buildTransformPage();
    QWidget *buildShapePage();
    QWidget *buildTextPage();
    QWidget *buildPage(const ToolEntry &entry);
    QLabel *buildPlaceholderPage(const QString &text);

    void emitBrush();
    void emitEraser();
    void emitFill();
    void emitText();
    void emitSelection();
    void emitSelectionTransform();
    void emitShape();

    QStackedWidget *m_pages = nullptr;
    // The last settings set or edited. They may be finer than the controls can show, so they are
    // not read back from the page until the user changes something.
    BrushSettings m_brushSettings;
    EraserSettings m_eraserSettings;
    FillSettings m_fillSettings;
    TextSettings m_textSettings;

    // Brush page
    QSpinBox *m_brushSize = nullptr;
    QSpinBox *m_brushOpacity = nullptr;
    QSpinBox *m_brushFlow = nullptr;
    QSpinBox *m_brushHardness = nullptr;
    QDoubleSpinBox *m_brushSpacing = nullptr;
    QCheckBox *m_brushPressureSize = nullptr;
    QCheckBox *m_brushPressureOpacity = nullptr;
    QSpinBox *m_brushSmoothing = nullptr;

    // Eraser page
    QSpinBox *m_eraserSize = nullptr;
    QSpinBox *m_eraserOpacity = nullptr;
    QCheckBox *m_eraserAlphaOnly = nullptr;
    QCheckBox *m_eraserCurrentLayer = nullptr;
    QSpinBox *m_eraserSmoothing = nullptr;

    // Fill page
    QSpinBox *m_fillTolerance = nullptr;
    QCheckBox *m_fillContiguous = nullptr;
    QCheckBox *m_fillSampleAllLayers = nullptr;
    QSpinBox *m_fillOpacity = nullptr;

    // Selection page
    QComboBox *m_selectionMode = nullptr;
    QSpinBox *m_selectionFeather = nullptr;
    QCheckBox *m_selectionAntiAlias = nullptr;

    // Transform page
    QDoubleSpinBox *m_transformRotation = nullptr;
    QSpinBox *m_transformWidth = nullptr;
    QSpinBox *m_transformHeight = nullptr;
    QSpinBox *m_transformScale = nullptr;
    QPushButton *m_applyTransform = nullptr;

    // Shape page
    QSpinBox *m_shapeStrokeWidth = nullptr;
    QCheckBox *m_shapeFillEnabled = nullptr;

    // Text page
    QSpinBox *m_textSize = nullptr;
    QSpinBox *m_textBoxWidth = nullptr;
    QSpinBox *m_textBoxHeight = nullptr;
};
