#include "ui/AutosaveController.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "ui/MainWindow.h"

#include <QCoreApplication>
#include <QSettings>

#include <cstring>

namespace {

const char *const kIntervalVariable = "QUELLORA_AUTOSAVE_SECONDS";
const QString kIntervalSetting = QStringLiteral("autosave/intervalSeconds");
constexpr int kDefaultIntervalSeconds = 60;
constexpr int kMaxIntervalSeconds = 24 * 60 * 60;
// A stroke in progress is waited for: a snapshot taken under the pen would make its next dab
// copy the whole layer.
constexpr int kRetryWhilePaintingMs = 200;

int validInterval(const QString &text, bool *ok)
{
    const int seconds = text.trimmed().toInt(ok);
    *ok = *ok && seconds >= 0 && seconds <= kMaxIntervalSeconds;
    return seconds;
}

// Gives each layer pixels of the worker's own and drops the document's: from then on the
// artist's next press paints on a layer nobody else holds. The buffers are reused, so after
// the first copy their pages are already mapped and the shared window stays short.
void takeOwnPixels(DocumentState &state, std::vector<QImage> &buffers)
{
    buffers.resize(size_t(state.layers.size()));
    for (qsizetype i = 0; i < state.layers.size(); ++i) {
        const QImage source = std::move(state.layers[i].image);
        QImage &buffer = buffers[size_t(i)];
        if (source.isNull()) {
            state.layers[i].image = QImage();
            continue;
        }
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
        state.layers[i].image = buffer;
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
    // A recovered document is unsaved work from the start.
    if (hasUnsavedWork()) {
        m_copyMayExist = true;
        documentChanged();
    }
}

AutosaveController::~AutosaveController()
{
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
    startWrite();
}

void AutosaveController::startWrite()
{
    m_dirty = false;
    m_writing = true;
    m_copyMayExist = true;
    const CanvasDocument &document = m_window->canvas()->document();
    auto state = std::make_shared<DocumentState>(document.snapshot());
    const RecoveryCopyInfo info = m_store->copyInfoFor(document.filePath());
    auto buffers = m_workerBuffers;
    m_pool.start([this, state, info, buffers] {
        takeOwnPixels(*state, *buffers);
        QString error;
        const bool ok = RecoveryStore::writeCopy(*state, info, &error);
        // Nothing but the buffers may hold their pixels once the next copy begins.
        *state = DocumentState();
        QMetaObject::invokeMethod(
            this, [this, ok, error] { writeFinished(ok, error); }, Qt::QueuedConnection);
    });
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
    m_pool.start([this, info] {
        RecoveryStore::removeCopy(info);
        QMetaObject::invokeMethod(
            this, [this] { emit copyRemoved(); }, Qt::QueuedConnection);
    });
}
