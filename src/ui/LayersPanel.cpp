#include "ui/LayersPanel.h"

#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"
#include "document/Compositing.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

constexpr int kThumbnailSize = 48;
// Pixels sampled along each side of a thumbnail pixel of a big layer.
constexpr int kThumbnailSamples = 8;

// A big layer's thumbnail is smoothed from an even sampling of its pixels rather than from all
// of them: smoothing the whole of a 3000x3000 layer took some 80 ms after every stroke and
// every undo, for a 48-pixel picture. Smaller layers are smoothed whole, as before.
QImage layerThumbnail(const Layer &layer)
{
    const int sampled = kThumbnailSize * kThumbnailSamples;
    const QSize size = layer.image.size();
    if (layer.image.isNull() || (size.width() <= sampled && size.height() <= sampled))
        return layer.thumbnail(kThumbnailSize);
    const QSize target = size.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio);
    const QImage sample = layer.image.scaled(
        target * kThumbnailSamples, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return sample.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

struct LayerButton
{
    const char *text;
    const char *icon;
    const char *tip;
};

constexpr std::array<LayerButton, 8> kLayerButtons { {
    { "+", ":/icons/plus.svg", "Add layer" },
    { "-", ":/icons/minus.svg", "Delete active layer" },
    { "Duplicate", ":/icons/copy-plus.svg", "Duplicate active layer" },
    { "Merge", ":/icons/git-merge.svg", "Merge active layer down" },
    { "Rename", ":/icons/letter-t.svg", "Rename active layer" },
    { "Eye", ":/icons/eye.svg", "Toggle active layer visibility" },
    { "Lock", ":/icons/lock.svg", "Toggle active layer lock" },
    { "Alpha", ":/icons/droplet.svg", "Toggle active layer alpha lock" },
} };

// Created with its text and then turned into an icon button, so the text stays the
// button's name until the icon takes its place.
QPushButton *makeLayerButton(const LayerButton &spec, QWidget *parent)
{
    auto *button = new QPushButton(QLatin1String(spec.text), parent);
    button->setIcon(QIcon(QLatin1String(spec.icon)));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(QLatin1String(spec.tip));
    button->setStatusTip(QLatin1String(spec.tip));
    button->setText(QString());
    button->setFixedSize(32, 30);
    return button;
}

QString layerRowText(const Layer &layer, bool active)
{
    QString lockMarker = QStringLiteral(" ");
    if (layer.locked)
        lockMarker = QStringLiteral(" [L] ");
    else if (layer.alphaLock)
        lockMarker = QStringLiteral(" [A] ");
    return QStringLiteral("%1 %2%3%4")
        .arg(active ? QStringLiteral(">") : QStringLiteral(" "),
            layer.visible ? QStringLiteral("[V]") : QStringLiteral("[H]"), lockMarker, layer.name);
}

// Truncated, not rounded: 0.999 shows as 99 so the slider never claims full opacity. The
// tiny nudge keeps a value the slider itself set (0.29 is 28.999... times 100) on its own step
// instead of one below, which would also make the handle jump back after a release.
int opacityPercent(double opacity)
{
    constexpr double kBinaryFractionSlack = 1e-9;
    return static_cast<int>(opacity * 100.0 + kBinaryFractionSlack);
}

} // namespace

LayersPanel::LayersPanel(LayerManager *layers, QWidget *dialogParent, QWidget *parent)
    : QWidget(parent)
    , m_layers(layers)
    , m_dialogParent(dialogParent)
{
    setObjectName(QStringLiteral("LayersPanel"));
    auto *layout = new QVBoxLayout(this);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("LayersList"));
    layout->addWidget(m_list);

    for (int row = 0; row < 2; ++row) {
        auto *buttons = new QHBoxLayout;
        for (int column = 0; column < 4; ++column)
            buttons->addWidget(makeLayerButton(kLayerButtons.at(row * 4 + column), this));
        layout->addLayout(buttons);
    }

    m_opacitySlider = new QSlider(Qt::Horizontal, this);
    m_opacitySlider->setRange(0, 100);
    m_opacitySlider->setTracking(false);
    m_blendModeCombo = new QComboBox(this);
    m_blendModeCombo->addItems(blendModeNames());

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Opacity"), m_opacitySlider);
    form->addRow(QStringLiteral("Blend"), m_blendModeCombo);
    layout->addLayout(form);
    connectControls();
}

void LayersPanel::connectControls()
{
    LayerManager *layers = m_layers;
    // The buttons lose their texts to icons, so they are told apart by their tips.
    const auto onClick = [this](int button, auto operation) {
        const QString tip = QLatin1String(kLayerButtons.at(button).tip);
        for (QPushButton *candidate : findChildren<QPushButton *>()) {
            if (candidate->toolTip() != tip)
                continue;
            connect(candidate, &QPushButton::clicked, this, [this, operation] {
                emit editStarting();
                operation();
            });
        }
    };
    onClick(0, [layers] { layers->addLayer(); });
    onClick(1, [layers] { layers->deleteActiveLayer(); });
    onClick(2, [layers] { layers->duplicateActiveLayer(); });
    onClick(3, [layers] { layers->mergeActiveLayerDown(); });
    onClick(4, [this] { emit renameRequested(); });
    onClick(5, [this] { toggleActiveLayerVisibility(); });
    onClick(6, [this] { toggleActiveLayerLock(); });
    onClick(7, [this] { toggleActiveLayerAlphaLock(); });

    connect(
        m_list, &QListWidget::currentItemChanged, this, [this, layers](QListWidgetItem *current) {
            if (!current)
                return;
            // Read first: ending a stroke records it, and the rebuild deletes the item.
            const int index = current->data(Qt::UserRole).toInt();
            emit editStarting();
            layers->setActiveLayer(index);
        });
    connect(m_opacitySlider, &QSlider::valueChanged, this, [this, layers](int value) {
        if (!layers->document()->isValid())
            return;
        emit editStarting();
        layers->setActiveLayerOpacity(value / 100.0);
    });
    connect(m_blendModeCombo, &QComboBox::currentTextChanged, this,
        [this, layers](const QString &text) {
            emit editStarting();
            layers->setActiveLayerBlendMode(text);
        });
}

// Each toggle reads the flag only after the canvas interaction has ended, because ending it
// may record a command that replaces the layer list.
void LayersPanel::toggleActiveLayerVisibility()
{
    emit editStarting();
    if (const Layer *layer = m_layers->activeLayer())
        m_layers->setActiveLayerVisible(!layer->visible);
}

void LayersPanel::toggleActiveLayerLock()
{
    emit editStarting();
    if (const Layer *layer = m_layers->activeLayer())
        m_layers->setActiveLayerLocked(!layer->locked);
}

void LayersPanel::toggleActiveLayerAlphaLock()
{
    emit editStarting();
    if (const Layer *layer = m_layers->activeLayer())
        m_layers->setActiveLayerAlphaLock(!layer->alphaLock);
}

void LayersPanel::refresh()
{
    const QSignalBlocker blockList(m_list);
    m_list->clear();
    const CanvasDocument &document = *m_layers->document();
    const QList<Layer> &layers = document.layers();
    // A layer image's cache key changes whenever its pixels are written, so only the layers
    // painted since the last rebuild are scaled again; keys no layer has any more are dropped.
    QHash<qint64, QIcon> thumbnails;
    for (int i = layers.size() - 1; i >= 0; --i) {
        const Layer &layer = layers.at(i);
        const bool active = i == document.activeLayerIndex();
        auto *item = new QListWidgetItem(layerRowText(layer, active));
        item->setData(Qt::UserRole, i);
        const qint64 key = layer.image.cacheKey();
        QIcon icon = thumbnails.value(key, m_thumbnails.value(key));
        if (icon.isNull())
            icon = QIcon(QPixmap::fromImage(layerThumbnail(layer)));
        thumbnails.insert(key, icon);
        item->setIcon(icon);
        m_list->addItem(item);
        if (!active)
            continue;
        m_list->setCurrentItem(item);
        {
            const QSignalBlocker blockSlider(m_opacitySlider);
            m_opacitySlider->setValue(opacityPercent(layer.opacity));
        }
        const QSignalBlocker blockCombo(m_blendModeCombo);
        const int mode = m_blendModeCombo->findText(layer.blendMode);
        if (mode >= 0)
            m_blendModeCombo->setCurrentIndex(mode);
    }
    m_thumbnails = thumbnails;
}

bool LayersPanel::askActiveLayerOpacity()
{
    const Layer *layer = m_layers->activeLayer();
    if (!layer)
        return false;
    bool ok = false;
    const int value = QInputDialog::getInt(m_dialogParent, QStringLiteral("Layer Opacity"),
        QStringLiteral("Opacity"), opacityPercent(layer->opacity), 0, 100, 1, &ok);
    if (ok)
        m_layers->setActiveLayerOpacity(value / 100.0);
    return true;
}

bool LayersPanel::askActiveLayerName()
{
    const Layer *layer = m_layers->activeLayer();
    if (!layer)
        return false;
    bool ok = false;
    const QString name = QInputDialog::getText(m_dialogParent, QStringLiteral("Rename Layer"),
        QStringLiteral("Name"), QLineEdit::Normal, layer->name, &ok);
    if (ok)
        m_layers->renameActiveLayer(name);
    return true;
}

bool LayersPanel::askActiveLayerBlendMode()
{
    const Layer *layer = m_layers->activeLayer();
    if (!layer)
        return false;
    const QStringList modes = blendModeNames();
    const int current = std::max(0, static_cast<int>(modes.indexOf(layer->blendMode)));
    bool ok = false;
    const QString mode = QInputDialog::getItem(m_dialogParent, QStringLiteral("Blend Mode"),
        QStringLiteral("Mode"), modes, current, false, &ok);
    if (ok)
        m_layers->setActiveLayerBlendMode(mode);
    return true;
}
