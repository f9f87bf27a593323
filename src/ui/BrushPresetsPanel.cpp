/*
 * Fills the list from a fixed preset table and turns a click into a signal carrying the clicked
 * row's text, which withPreset matches against the same table.
 */
#include "ui/BrushPresetsPanel.h"

#include <array>

namespace {

struct BrushPreset
{
    const char *name;
    double radius;
    double opacity;
    double flow;
    double hardness;
};

constexpr std::array<BrushPreset, 6> kBrushPresets { {
    { "Pencil", 3, 1.0, 1.0, 1.0 },
    { "Ink", 8, 1.0, 0.95, 0.85 },
    { "Hard Brush", 18, 1.0, 1.0, 1.0 },
    { "Soft Brush", 32, 0.65, 0.65, 0.25 },
    { "Marker", 24, 0.45, 0.75, 0.65 },
    { "Airbrush", 48, 0.25, 0.35, 0.05 },
} };

} // namespace

BrushPresetsPanel::BrushPresetsPanel(QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(QStringLiteral("BrushPresetsList"));
    for (const BrushPreset &preset : kBrushPresets)
        addItem(QLatin1String(preset.name));
    connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        if (item)
            emit presetChosen(item->text());
    });
}

BrushSettings BrushPresetsPanel::withPreset(const QString &name, BrushSettings settings)
{
    // The settings came in by value, so these four fields change in a copy and the others pass
    // through as given. The match is exact and case-sensitive: "ink" finds nothing.
    for (const BrushPreset &preset : kBrushPresets) {
        if (name != QLatin1String(preset.name))
            continue;
        settings.radius = preset.radius;
        settings.opacity = preset.opacity;
        settings.flow = preset.flow;
        settings.hardness = preset.hardness;
    }
    return settings;
}
