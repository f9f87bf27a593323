#include "session/AutosaveController.h"

#include "document/ThreadPriority.h"
#include "io/HistoryJournal.h"
#include "io/LayerCopyJob.h"
#include "session/EditingSession.h"

#include <QCoreApplication>
#include <QSettings>

#include <system_error>
#include <thread>
#include <utility>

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

// The copy of the active layer stays on the worker at normal priority, since a press may wait
// for the stripe in hand; the long encoding runs on a thread of its own below it.
bool writeBelowThePen(const DocumentState &state, const RecoveryCopyInfo &info, QString *error)
{
    bool ok = false;
    try {
        std::thread encoder([&] {
            ThreadPriority::lowerCurrentThread();
            ok = RecoveryStore::writeCopy(state, info, error);
        });
        encoder.join();
    } catch (const std::system_error &) {
        ok = RecoveryStore::writeCopy(state, info, error); // no thread to spare
    }
    return ok;
}

// Maps the pages of the spare buffer before the snapshot exists: a fresh canvas-sized buffer
// costs a page fault per 4 KiB, far more than the copy itself, and while the copy runs the
// document's active layer is shared.
void prepareSpare(QImage &spare, const QSize &size)
{
    if (spare.size() != size || spare.format() != kLayerFormat) {
        spare = QImage(size, kLayerFormat);
        spare.fill(0);
    }
}

// Starts giving the snapshot's active layer pixels of the worker's own, so that the artist's
// next press paints on a layer nobody else holds. The other layers stay shared: the press
// does not touch them, and copying them would double the memory of every layer.
std::shared_ptr<LayerCopyJob> copyActiveLayer(DocumentState &state, QImage spare)
{
    const int active = state.activeLayerIndex;
    if (active < 0 || active >= state.layers.size())
        return nullptr;
    QImage &image = state.layers[active].image;
    if (image.isNull())
        return nullptr;
    if (!spare.isDetached() || !LayerCopyJob::fits(image, spare))
        spare = QImage(image.size(), image.format());
    // Without memory for a copy the worker reads the shared pixels, and a press copies them.
    if (!LayerCopyJob::fits(image, spare))
        return nullptr;
    auto job = std::make_shared<LayerCopyJob>(std::move(image), spare);
    image = std::move(spare);
    return job;
}

} // namespace

AutosaveController::AutosaveController(
    EditingSession *session, RecoveryStore *store, int intervalSeconds)
    : m_session(session)
    , m_store(store)
    , m_intervalMs(qBound(0, intervalSeconds, kMaxIntervalSeconds) * 1000)
    , m_spare(std::make_shared<QImage>())
{
    // One worker, so writes and removals happen in the order they were asked for.
    m_pool.setMaxThreadCount(1);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &AutosaveController::timerFired);
    connect(
        m_session, &EditingSession::documentChanged, this, &AutosaveController::documentChanged);
    m_session->setBeforeStrokeHook([this] { yieldActiveLayer(); });
    // A recovered document is unsaved work from the start.
    if (hasUnsavedWork()) {
        m_copyMayExist = true;
        documentChanged();
    }
}

AutosaveController::~AutosaveController()
{
    if (m_session)
        m_session->setBeforeStrokeHook({});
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
    if (!m_session)
        return false;
    return m_session->hasDocument() && m_session->document().isModified();
}

void AutosaveController::documentChanged()
{
    // Work went on after a copy meant to outlive the program: the end did not come.
    m_keepCopyOnExit = false;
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
    if (m_writing || m_session->interactionInProgress()) {
        m_timer.start(kRetryWhilePaintingMs);
        return;
    }
    writeInBackground();
}

void AutosaveController::writeInBackground()
{
    m_writing = true;
    const QSize size = m_session->document().size();
    auto spare = m_spare;
    m_pool.start([this, spare, size] {
        prepareSpare(*spare, size);
        // Handed over whole, never shared: the snapshot writes into it without a copy.
        auto handed = std::make_shared<QImage>(std::exchange(*spare, QImage()));
        QMetaObject::invokeMethod(
            this, [this, handed] { startWrite(std::move(*handed), false); }, Qt::QueuedConnection);
    });
}

void AutosaveController::giveBackSpare(QImage spare)
{
    auto handed = std::make_shared<QImage>(std::move(spare));
    auto keep = m_spare;
    m_pool.start([handed, keep] { *keep = std::move(*handed); });
}

// A press must not wait for the copy of the layer it paints on, which takes several times as
// long as the press itself: an unfinished copy stops at once and lets go of the layer, and
// that autosave is tried again once the stroke is over. A finished one costs nothing here.
void AutosaveController::yieldActiveLayer()
{
    if (!m_activeLayerCopy)
        return;
    m_activeLayerCopy->stop();
    m_activeLayerCopy.reset();
}

void AutosaveController::startWrite(QImage spare, bool urgent)
{
    if (!hasUnsavedWork()) {
        m_writing = false;
        return;
    }
    if (m_session->interactionInProgress()) {
        // A stroke began while the worker got ready: its next dab would copy the layer.
        m_writing = false;
        giveBackSpare(std::move(spare));
        m_timer.start(kRetryWhilePaintingMs);
        return;
    }
    m_dirty = false;
    // Nothing is written into a folder that was refused or is missing: the artist hears why,
    // naming the folder, and the next change tries it again.
    if (!m_store->isOpen() && !m_store->open()) {
        if (!spare.isNull())
            giveBackSpare(std::move(spare));
        writeFinished(false, m_store->openError());
        return;
    }
    m_writing = true;
    m_copyMayExist = true;
    const CanvasDocument &document = m_session->document();
    auto state = std::make_shared<DocumentState>(document.snapshot());
    const RecoveryCopyInfo info = m_store->copyInfoFor(document.filePath());
    const int active = state->activeLayerIndex;
    auto copy = copyActiveLayer(*state, std::move(spare));
    m_activeLayerCopy = copy;
    auto keep = m_spare;
    HistoryJournal *journal = m_journal;
    const quint64 journalState = journal ? journal->copyStarting() : 0;
    m_pool.start([this, state, info, copy, active, keep, urgent, journal, journalState] {
        bool complete = true;
        if (copy) {
            copy->run();
            complete = copy->wait();
        }
        QString error;
        // When the program is being ended there is no pen to give way to, only a deadline.
        const bool ok = complete
            && (urgent ? RecoveryStore::writeCopy(*state, info, &error)
                       : writeBelowThePen(*state, info, &error));
        if (ok && journal)
            journal->copyWritten(journalState, info.copyPath);
        if (copy)
            *keep = std::move(state->layers[active].image);
        // Nothing but the spare may hold its pixels once the next copy begins.
        *state = DocumentState();
        QMetaObject::invokeMethod(
            this,
            [this, complete, ok, error] {
                if (complete)
                    writeFinished(ok, error);
                else
                    writePostponed();
            },
            Qt::QueuedConnection);
    });
    emit snapshotTaken();
}

void AutosaveController::writeFinished(bool ok, const QString &error)
{
    m_writing = false;
    m_activeLayerCopy.reset();
    if (ok) {
        m_failureShown = false;
    } else if (!m_failureShown) {
        // Once per run of failures: the artist learns of it without being stopped.
        m_failureShown = true;
        emit failed(failureMessage(error));
    }
    emit copyWritten(ok);
    if (m_dirty && m_intervalMs > 0 && !m_timer.isActive())
        m_timer.start(m_intervalMs);
}

void AutosaveController::writePostponed()
{
    m_writing = false;
    m_activeLayerCopy.reset();
    // Nothing reached the disk: the changes the snapshot held are still to be copied.
    m_dirty = true;
    emit copyPostponed();
    if (m_intervalMs > 0 && !m_timer.isActive())
        m_timer.start(kRetryWhilePaintingMs);
}

bool AutosaveController::writeNow()
{
    if (!m_session)
        return false;
    m_session->finishInteraction();
    if (!hasUnsavedWork())
        return false;
    m_timer.stop();
    bool written = false;
    auto connection = connect(
        this, &AutosaveController::copyWritten, this, [&written](bool ok) { written = ok; });
    startWrite(QImage(), true);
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
    if (m_journal)
        m_journal->removeFile();
    const RecoveryCopyInfo info = m_store->copyInfoFor(QString());
    auto spare = m_spare;
    m_pool.start([this, info, spare] {
        // Nothing unsaved is left to copy: the spare pixels go back to the system.
        *spare = QImage();
        RecoveryStore::removeCopy(info);
        QMetaObject::invokeMethod(
            this, [this] { emit copyRemoved(); }, Qt::QueuedConnection);
    });
}
