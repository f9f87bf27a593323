#include "ui/MainWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "commands/LayerManager.h"
#include "document/CanvasDocument.h"
#include "document/Compositing.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QInputDialog>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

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

// Each toggle reads the flag only after the canvas interaction has ended, because ending it
// may record a command that replaces the layer list.
void MainWindow::toggleActiveLayerVisibility()
{
    endCanvasInteraction();
    if (const Layer *layer = m_canvas->layerManager()->activeLayer())
        m_canvas->layerManager()->setActiveLayerVisible(!layer->visible);
}

void MainWindow::toggleActiveLayerLock()
{
    endCanvasInteraction();
    if (const Layer *layer = m_canvas->layerManager()->activeLayer())
        m_canvas->layerManager()->setActiveLayerLocked(!layer->locked);
}

void MainWindow::toggleActiveLayerAlphaLock()
{
    endCanvasInteraction();
    if (const Layer *layer = m_canvas->layerManager()->activeLayer())
        m_canvas->layerManager()->setActiveLayerAlphaLock(!layer->alphaLock);
}

QWidget *MainWindow::buildLayersPanel()
{
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("LayersPanel"));
    auto *layout = new QVBoxLayout(panel);

    m_layersList = new QListWidget(panel);
    m_layersList->setObjectName(QStringLiteral("LayersList"));
    layout->addWidget(m_layersList);

    for (int row = 0; row < 2; ++row) {
        auto *buttons = new QHBoxLayout;
        for (int column = 0; column < 4; ++column)
            buttons->addWidget(makeLayerButton(kLayerButtons.at(row * 4 + column), panel));
        layout->addLayout(buttons);
    }

    m_layerOpacitySlider = new QSlider(Qt::Horizontal, panel);
    m_layerOpacitySlider->setRange(0, 100);
    m_layerOpacitySlider->setTracking(false);
    m_blendModeCombo = new QComboBox(panel);
    m_blendModeCombo->addItems(blendModeNames());

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Opacity"), m_layerOpacitySlider);
    form->addRow(QStringLiteral("Blend"), m_blendModeCombo);
    layout->addLayout(form);
    return panel;
}

void MainWindow::connectLayersPanel()
{
    LayerManager *layers = m_canvas->layerManager();
    QWidget *panel = m_layersList->parentWidget();
    // The buttons lose their texts to icons, so they are told apart by their tips.
    const auto onClick = [this, panel](int button, auto operation) {
        const QString tip = QLatin1String(kLayerButtons.at(button).tip);
        for (QPushButton *candidate : panel->findChildren<QPushButton *>()) {
            if (candidate->toolTip() != tip)
                continue;
            connect(candidate, &QPushButton::clicked, this, [this, operation] {
                endCanvasInteraction();
                operation();
            });
        }
    };
    onClick(0, [layers] { layers->addLayer(); });
    onClick(1, [layers] { layers->deleteActiveLayer(); });
    onClick(2, [layers] { layers->duplicateActiveLayer(); });
    onClick(3, [layers] { layers->mergeActiveLayerDown(); });
    onClick(4, [this] { renameActiveLayer(); });
    onClick(5, [this] { toggleActiveLayerVisibility(); });
    onClick(6, [this] { toggleActiveLayerLock(); });
    onClick(7, [this] { toggleActiveLayerAlphaLock(); });

    connect(m_layersList, &QListWidget::currentItemChanged, this,
        [this, layers](QListWidgetItem *current) {
            if (!current)
                return;
            // Read first: ending a stroke records it, and the rebuild deletes the item.
            const int index = current->data(Qt::UserRole).toInt();
            endCanvasInteraction();
            layers->setActiveLayer(index);
        });
    connect(m_layerOpacitySlider, &QSlider::valueChanged, this, [this, layers](int value) {
        if (!m_canvas->hasDocument())
            return;
        endCanvasInteraction();
        layers->setActiveLayerOpacity(value / 100.0);
    });
    connect(m_blendModeCombo, &QComboBox::currentTextChanged, this,
        [this, layers](const QString &text) {
            endCanvasInteraction();
            layers->setActiveLayerBlendMode(text);
        });
}

void MainWindow::refreshLayers()
{
    const QSignalBlocker blockList(m_layersList);
    m_layersList->clear();
    const CanvasDocument &document = m_canvas->document();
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
        QIcon icon = thumbnails.value(key, m_layerThumbnails.value(key));
        if (icon.isNull())
            icon = QIcon(QPixmap::fromImage(layerThumbnail(layer)));
        thumbnails.insert(key, icon);
        item->setIcon(icon);
        m_layersList->addItem(item);
        if (!active)
            continue;
        m_layersList->setCurrentItem(item);
        {
            const QSignalBlocker blockSlider(m_layerOpacitySlider);
            m_layerOpacitySlider->setValue(opacityPercent(layer.opacity));
        }
        const QSignalBlocker blockCombo(m_blendModeCombo);
        const int mode = m_blendModeCombo->findText(layer.blendMode);
        if (mode >= 0)
            m_blendModeCombo->setCurrentIndex(mode);
    }
    m_layerThumbnails = thumbnails;
}

void MainWindow::showLayerOpacityDialog()
{
    endCanvasInteraction();
    const Layer *layer = m_canvas->layerManager()->activeLayer();
    if (!layer)
        return;
    bool ok = false;
    const int value = QInputDialog::getInt(this, QStringLiteral("Layer Opacity"),
        QStringLiteral("Opacity"), opacityPercent(layer->opacity), 0, 100, 1, &ok);
    if (ok)
        m_canvas->layerManager()->setActiveLayerOpacity(value / 100.0);
    m_canvas->setFocus(Qt::OtherFocusReason);
}

void MainWindow::renameActiveLayer()
{
    endCanvasInteraction();
    const Layer *layer = m_canvas->layerManager()->activeLayer();
    if (!layer)
        return;
    bool ok = false;
    const QString name = QInputDialog::getText(this, QStringLiteral("Rename Layer"),
        QStringLiteral("Name"), QLineEdit::Normal, layer->name, &ok);
    if (ok)
        m_canvas->layerManager()->renameActiveLayer(name);
    m_canvas->setFocus(Qt::OtherFocusReason);
}

void MainWindow::showBlendModeDialog()
{
    endCanvasInteraction();
    const Layer *layer = m_canvas->layerManager()->activeLayer();
    if (!layer)
        return;
    const QStringList modes = blendModeNames();
    const int current = std::max(0, static_cast<int>(modes.indexOf(layer->blendMode)));
    bool ok = false;
    const QString mode = QInputDialog::getItem(
        this, QStringLiteral("Blend Mode"), QStringLiteral("Mode"), modes, current, false, &ok);
    if (ok)
        m_canvas->layerManager()->setActiveLayerBlendMode(mode);
}
