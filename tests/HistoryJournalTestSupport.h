#pragma once

// A working session journalled as the program journals it, for the suites that read the
// journal back.

#include "commands/Command.h"
#include "commands/CommandManager.h"
#include "commands/LayerManager.h"
#include "io/HistoryJournal.h"
#include "io/RecoveryStore.h"

#include <QFile>
#include <QImage>

#include <memory>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

// Pixels as the copy keeps them, layer by layer.
QList<QImage> picture(const CanvasDocument &document)
{
    QList<QImage> images;
    for (const Layer &layer : document.layers())
        images.append(layer.image.convertToFormat(QImage::Format_ARGB32));
    return images;
}

// One working session as the program runs it: a document, its history and the journal the
// history feeds, with copies written where the program writes them.
class Session
{
public:
    explicit Session(const QString &folder, const QString &id = QStringLiteral("session"))
    {
        info.copyPath = folder + QLatin1Char('/') + id + QStringLiteral(".qlr");
        info.infoPath = folder + QLatin1Char('/') + id + QStringLiteral(".json");
        document.reset(QSize(150, 100), Qt::white);
        document.addLayer(QStringLiteral("Ink"));
        document.setModified(false);
        history.setDocument(&document);
        layers.setCommandManager(&history);
        journal = std::make_unique<HistoryJournal>(
            HistoryJournal::pathBeside(info.copyPath), &document);
        history.setObserver(journal.get());
    }
    ~Session() { history.setObserver(nullptr); }

    void stroke(const QRect &area, const QColor &color)
    {
        const DocumentState before = document.snapshot();
        QImage &image = *document.activeImage();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                image.setPixelColor(x, y, color);
        history.recordEdit(QStringLiteral("Brush Stroke"), before);
    }

    // What the autosave does around one copy.
    bool autosave()
    {
        const quint64 state = journal->copyStarting();
        DocumentState snapshot = document.snapshot();
        snapshot.modified = true;
        if (!RecoveryStore::writeCopy(snapshot, info))
            return false;
        journal->copyWritten(state, info.copyPath);
        journal->waitForWrites();
        return true;
    }

    QString journalPath() const { return journal->path(); }

    RecoveryCopyInfo info;
    CanvasDocument document;
    CommandManager history;
    LayerManager layers { &document };
    std::unique_ptr<HistoryJournal> journal;
};

} // namespace
