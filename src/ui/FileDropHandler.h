#pragma once

#include <QObject>
#include <QPoint>
#include <QStringList>

class MainWindow;
class QDropEvent;

// Files dragged onto the main window from a file manager: projects and OpenRaster files
// open, an image opens or, with a document open, goes in as a new layer if the user asks.
class FileDropHandler final : public QObject
{
    Q_OBJECT

public:
    // Watches `window`, which must outlive it (it is the handler's parent).
    explicit FileDropHandler(MainWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool acceptDrag(QDropEvent *event);
    void handleDrop(const QStringList &paths, const QPoint &globalPos);
    // False when the user chose neither to open nor to insert the image.
    bool dropImage(const QString &path, const QPoint &globalPos);

    MainWindow *m_window = nullptr;
};
