#include "ui/AutosaveController.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstring>
#include <future>

namespace {

const char *const kIntervalVariable = "QUELLORA_AUTOSAVE_SECONDS";
const QString kIntervalSetting = QStringLiteral("autosave/intervalSeconds");
constexpr int kDefaultIntervalSeconds = 60;
constexpr int kMaxIntervalSeconds = 24 * 60 * 60;
// A stroke in progress is waited for: a snapshot taken under the pen would make its next dab
// copy the whole layer.
constexpr int kRetryWhilePaintingMs = 200;
constexpr QImage::Format kLayerFormat = QImage::Format_ARGB32_Premultiplied;

int validInterval(const QString &text, bool *ok)
{
    const int seconds = text.trimmed().toInt(ok);
    *ok = *ok && seconds >= 0 && seconds <= kMaxIntervalSeconds;
    return seconds;
}

// Maps the pages of one buffer per layer before the snapshot exists: a fresh canvas-sized
// buffer costs a page fault per 4 KiB, far more than the copy itself, and while the copy runs
// the document's layers are shared.
void prepareBuffers(std::vector<QImage> &buffers, const QSize &size, int count)
{
    buffers.resize(size_t(count));
    for (QImage &buffer : buffers) {
        if (buffer.size() != size || buffer.format() != kLayerFormat) {
            buffer = QImage(size, kLayerFormat);
            buffer.fill(0);
        }
    }
}

void copyLayer(Layer &layer, QImage &buffer)
{
    const QImage source = std::move(layer.image);
    if (source.isNull())
        return;
    if (buffer.size() != source.size() || buffer.format() != source.format()
        || buffer.bytesPerLine() != source.bytesPerLine()) {
        buffer = QImage(source.size(), source.format());
    }
    if (buffer.isNull()) {
        buffer = source.copy();
    } else {
        std::memcpy(buffer.bits(), source.constBits(), size_t(source.sizeInBytes()));
        buffer.setColorTable(source.colorTable());
    }
    layer.image = buffer;
}

// Gives each layer pixels of the worker's own and drops the document's, the active layer
// first: the artist's next press waits only for that one copy, then paints on a layer
// nobody else holds.
void takeOwnPixels(DocumentState &state, std::vector<QImage> &buffers, std::promise<void> &released)
{
    buffers.resize(size_t(state.layers.size()));
    const int active = state.activeLayerIndex;
    if (active >= 0 && active < state.layers.size())
        copyLayer(state.layers[active], buffers[size_t(active)]);
    released.set_value();
    for (qsizetype i = 0; i < state.layers.size(); ++i) {
        if (i != active)
            copyLayer(state.layers[i], buffers[size_t(i)]);
    }
}

} // namespace

AutosaveController::AutosaveController(
    MainWindow *window, RecoveryStore *store, int intervalSeconds)
    : m_window(window)
    , m_store(store)
    , m_intervalMs(qBound(0, intervalSeconds, kMaxIntervalSeconds) * 1000)
    , m_workerBuffers(std::make_shared<std::vector<QImage>>())
{
    // One worker, so writes and removals happen in the order they were asked for.
    m_pool.setMaxThreadCount(1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AutosaveController::timerFired);
    connect(window->canvas(), &OpenGLCanvasWidget::documentChanged, this,
        &AutosaveController::documentChanged);
    connect(window, &MainWindow::projectSaved, this, &AutosaveController::projectSaved);
    window->canvas()->setBeforeStrokeHook([this] { waitForActiveLayer(); });
    // A recovered document is unsaved work from the start.
    if (hasUnsavedWork()) {
        m_copyMayExist = true;
        documentChanged();
    }
}

AutosaveController::~AutosaveController()
{
    if (m_window)
        m_window->canvas()->setBeforeStrokeHook({});
    m_timer.stop();
    if (!m_keepCopyOnExit)
        removeCopy();
    m_pool.waitForDone();
}

int AutosaveController::configuredIntervalSeconds()
{
    bool ok = false;
    if (qEnvironmentVariableIsSet(kIntervalVariable)) {
        const int seconds = validInterval(qEnvironmentVariable(kIntervalVariable), &ok);
        if (ok)
            return seconds;
    }
    const int seconds = validInterval(
        QSettings().value(kIntervalSetting, kDefaultIntervalSeconds).toString(), &ok);
    return ok ? seconds : kDefaultIntervalSeconds;
}

QString AutosaveController::failureMessage(const QString &reason)
{
    return QStringLiteral("Autosave failed: %1").arg(reason);
}

bool AutosaveController::hasUnsavedWork() const
{
    if (!m_window)
        return false;
    const OpenGLCanvasWidget *canvas = m_window->canvas();
    return canvas->hasDocument() && canvas->document().isModified();
}

void AutosaveController::documentChanged()
{
    if (!hasUnsavedWork()) {
        // Saved, closed, replaced by another document or undone back to the saved state.
        m_timer.stop();
        m_dirty = false;
        removeCopy();
        return;
    }
    m_dirty = true;
    if (m_intervalMs > 0 && !m_timer.isActive() && !m_writing)
        m_timer.start(m_intervalMs);
}

void AutosaveController::projectSaved()
{
    m_timer.stop();
    m_dirty = false;
    removeCopy();
}

void AutosaveController::timerFired()
{
    if (!hasUnsavedWork() || !m_dirty)
        return;
    if (m_writing || m_window->canvas()->interactionInProgress()) {
        m_timer.start(kRetryWhilePaintingMs);
        return;
    }
    writeInBackground();
}

void AutosaveController::writeInBackground()
{
    m_writing = true;
    const CanvasDocument &document = m_window->canvas()->document();
    const QSize size = document.size();
    const int count = int(document.layers().size());
    auto buffers = m_workerBuffers;
    m_pool.start([this, buffers, size, count] {
        prepareBuffers(*buffers, size, count);
        QMetaObject::invokeMethod(
            this, [this] { startWrite(); }, Qt::QueuedConnection);
    });
}

void AutosaveController::waitForActiveLayer()
{
    if (m_activeLayerReleased.valid())
        m_activeLayerReleased.wait();
}

void AutosaveController::startWrite()
{
    if (!hasUnsavedWork()) {
        m_writing = false;
        return;
    }
    m_dirty = false;
    m_writing = true;
    m_copyMayExist = true;
    const CanvasDocument &document = m_window->canvas()->document();
    auto state = std::make_shared<DocumentState>(document.snapshot());
    const RecoveryCopyInfo info = m_store->copyInfoFor(document.filePath());
    auto buffers = m_workerBuffers;
    auto released = std::make_shared<std::promise<void>>();
    m_activeLayerReleased = released->get_future().share();
    m_pool.start([this, state, info, buffers, released] {
        takeOwnPixels(*state, *buffers, *released);
        QString error;
        const bool ok = RecoveryStore::writeCopy(*state, info, &error);
        // Nothing but the buffers may hold their pixels once the next copy begins.
        *state = DocumentState();
        QMetaObject::invokeMethod(
            this, [this, ok, error] { writeFinished(ok, error); }, Qt::QueuedConnection);
    });
    emit snapshotTaken();
}

void AutosaveController::writeFinished(bool ok, const QString &error)
{
    m_writing = false;
    if (ok) {
        m_failureShown = false;
    } else if (!m_failureShown && m_window) {
        // Once per run of failures: the artist learns of it without being stopped.
        m_failureShown = true;
        m_window->showMessage(failureMessage(error));
    }
    emit copyWritten(ok);
    if (m_dirty && m_intervalMs > 0 && !m_timer.isActive())
        m_timer.start(m_intervalMs);
}

bool AutosaveController::writeNow()
{
    if (m_window)
        m_window->canvas()->finishInteraction();
    if (!hasUnsavedWork())
        return false;
    m_timer.stop();
    bool written = false;
    auto connection = connect(
        this, &AutosaveController::copyWritten, this, [&written](bool ok) { written = ok; });
    startWrite();
    m_pool.waitForDone();
    // The worker's report is queued; take it now, the event loop may not turn again.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    disconnect(connection);
    return written;
}

void AutosaveController::removeCopy()
{
    if (!m_copyMayExist)
        return;
    m_copyMayExist = false;
    const RecoveryCopyInfo info = m_store->copyInfoFor(QString());
    auto buffers = m_workerBuffers;
    m_pool.start([this, info, buffers] {
        // Nothing unsaved is left to copy: the spare pixels go back to the system.
        buffers->clear();
        RecoveryStore::removeCopy(info);
        QMetaObject::invokeMethod(
            this, [this] { emit copyRemoved(); }, Qt::QueuedConnection);
    });
}
