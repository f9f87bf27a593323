/*
 * Answers file drags over the main window and turns a drop into an open or an import.
 * eventFilter() accepts or refuses the drag at once, but hands the dropped paths to handleDrop()
 * through a zero timer. There the first path is sorted by suffix, then by content, and images go
 * on to dropImage(), which asks with a menu if a document is open. Opening over a document first
 * waits for maybeSaveModified() to agree.
 */
#include "ui/FileDropHandler.h"

#include "document/FileChecks.h"
#include "session/EditingSession.h"
#include "ui/MainWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

namespace {

const QString kOpenAsDocument = QStringLiteral("Open as New Document");
const QString kInsertAsLayer = QStringLiteral("Insert as New Layer");
const QString kCancel = QStringLiteral("Cancel");

QStringList localFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // Links that are not local files are skipped: a web link dropped with one picture yields one
    // path, and the count shown to the user later leaves the link out.
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

bool isOpenedAsDocument(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.compare(QLatin1String("qlr"), Qt::CaseInsensitive) == 0
        || suffix.compare(QLatin1String("ora"), Qt::CaseInsensitive) == 0;
}

// Decided by the contents, as opening does, so a picture with an odd suffix still counts.
// Looked at through the opened file, so a pipe dropped or swapped in never blocks the window.
bool isImage(const QString &path)
{
    QFile file(path);
    return FileChecks::openForReading(file, nullptr) && !QImageReader(&file).format().isEmpty();
}

} // namespace

FileDropHandler::FileDropHandler(MainWindow *window)
    : QObject(window)
    , m_window(window)
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

bool FileDropHandler::acceptDrag(QDropEvent *event)
{
    // Both outcomes return true, so the window's own drag handlers do not run; ignore() is what
    // tells the source that nothing can be dropped here.
    if (localFiles(event->mimeData()).isEmpty()) {
        m_window->showMessage(QStringLiteral("Only files can be dropped here."));
        event->ignore();
        return true;
    }
    event->acceptProposedAction();
    return true;
}

bool FileDropHandler::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return acceptDrag(static_cast<QDropEvent *>(event));
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QStringList paths = localFiles(drop->mimeData());
        if (paths.isEmpty())
            return false;
        drop->acceptProposedAction();
        // Worked out now, because the event is gone when the timer fires; the paths and this point
        // are copied into the lambda.
        const QPoint globalPos = m_window->mapToGlobal(drop->position().toPoint());
        // Questions and menus wait until the drag has finished: a file manager blocks
        // while its drop is being handled.
        QTimer::singleShot(0, this, [this, paths, globalPos] { handleDrop(paths, globalPos); });
        return true;
    }
    default:
        return false;
    }
}

void FileDropHandler::handleDrop(const QStringList &paths, const QPoint &globalPos)
{
    const QString path = paths.constFirst();
    bool used = false;
    if (isOpenedAsDocument(path)) {
        // A refusal leaves `used` false, so the note about several files is not shown for a drop
        // that did nothing.
        used = m_window->maybeSaveModified();
        if (used)
            m_window->openFile(path);
    } else if (isImage(path)) {
        used = dropImage(path, globalPos);
    } else {
        m_window->showMessage(
            QStringLiteral("%1 is neither an image nor a project; it was not opened.")
                .arg(QFileInfo(path).fileName()));
    }
    if (used && paths.size() > 1)
        m_window->showMessage(QStringLiteral("%1 files were dropped; only the first, %2, was used.")
                                  .arg(paths.size())
                                  .arg(QFileInfo(path).fileName()));
}

bool FileDropHandler::dropImage(const QString &path, const QPoint &globalPos)
{
    // With no document there is nothing to insert into, so the menu is skipped.
    if (!m_window->session().hasDocument()) {
        m_window->openFile(path);
        return true;
    }
    QMenu menu(m_window);
    QAction *open = menu.addAction(kOpenAsDocument);
    QAction *insert = menu.addAction(kInsertAsLayer);
    menu.addAction(kCancel);
    QAction *chosen = menu.exec(globalPos);
    // Dismissing the menu gives null, which matches neither action. Choosing to open but
    // cancelling the save question also falls through to false.
    if (chosen == open && m_window->maybeSaveModified()) {
        m_window->openFile(path);
        return true;
    }
    if (chosen == insert) {
        m_window->importFile(path);
        return true;
    }
    return false;
}
