#pragma once

#include <QList>
#include <QObject>

class ActionRegistry;
class DocumentKeyFilter;
class OpenGLCanvasWidget;
class PainterActions;
class QMainWindow;
class QMenu;
class QWidget;
class ToolManager;
class ToolOptionsPanel;

// A painter's habits in the window: the mirrored view and the brush outline in the View menu,
// the `[` and `]` keys that step the size of the brush (or of the eraser, when that is the
// tool), and the document's keys kept for the canvas while the pointer is over it.
class PainterHabits final : public QObject
{
    Q_OBJECT

public:
    // Adds the actions to the end of `view`; the window carries the size keys, since a
    // shortcut fires only for an action on a shown widget.
    PainterHabits(QMainWindow *window, QMenu *view);

    PainterActions *actions() const { return m_actions; }

    void connectCanvas(OpenGLCanvasWidget *canvas, ToolManager *tools, ToolOptionsPanel *panel);
    void installDocumentKeys(const ActionRegistry &registry, const QList<QWidget *> &docks);

signals:
    void messageShown(const QString &text);
    void statusStale();

private:
    void stepBrushSize(int direction);

    PainterActions *m_actions = nullptr;
    OpenGLCanvasWidget *m_canvas = nullptr;
    ToolManager *m_tools = nullptr;
    ToolOptionsPanel *m_panel = nullptr;
    DocumentKeyFilter *m_documentKeys = nullptr;
};
