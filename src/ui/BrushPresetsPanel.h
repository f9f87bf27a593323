#pragma once

#include "engines/BrushEngine.h"

#include <QListWidget>

// The Brush Presets dock: a list of named brush shapes. A click reports the preset's name;
// `withPreset` lays that preset's size, opacity, flow and hardness over given settings.
class BrushPresetsPanel final : public QListWidget
{
    Q_OBJECT

public:
    explicit BrushPresetsPanel(QWidget *parent = nullptr);

    // The settings unchanged when no preset has that name.
    static BrushSettings withPreset(const QString &name, BrushSettings settings);

signals:
    void presetChosen(const QString &name);
};
