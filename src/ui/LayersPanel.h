#pragma once

#include <QHash>
#include <QIcon>
#include <QWidget>

class LayerManager;
class QComboBox;
class QListWidget;
class QSlider;

// The Layers dock's page: the layer list with thumbnails, the eight layer buttons and the
// active layer's opacity and blend mode. Every edit goes through the layer manager it is
// given; `editStarting` is emitted first, so the window can end an open canvas interaction
// whose before-state the edit would make stale.
class LayersPanel final : public QWidget
{
    Q_OBJECT

public:
    // Dialogs open over `dialogParent`.
    LayersPanel(LayerManager *layers, QWidget *dialogParent, QWidget *parent = nullptr);

    QListWidget *list() const { return m_list; }
    QSlider *opacitySlider() const { return m_opacitySlider; }
    QComboBox *blendModeCombo() const { return m_blendModeCombo; }

    // Rebuilds the list from the document without requesting any change.
    void refresh();

    void toggleActiveLayerVisibility();
    void toggleActiveLayerLock();
    void toggleActiveLayerAlphaLock();
    // Each asks with a dialog; false when there is no active layer to ask about.
    bool askActiveLayerOpacity();
    bool askActiveLayerName();
    bool askActiveLayerBlendMode();

signals:
    void editStarting();
    // The Rename button: the window renames, so the canvas gets the focus back afterwards.
    void renameRequested();

private:
    void connectControls();

    LayerManager *m_layers = nullptr;
    QWidget *m_dialogParent = nullptr;
    QListWidget *m_list = nullptr;
    QSlider *m_opacitySlider = nullptr;
    QComboBox *m_blendModeCombo = nullptr;
    // Layer thumbnails by image cache key
    QHash<qint64, QIcon> m_thumbnails;
};
