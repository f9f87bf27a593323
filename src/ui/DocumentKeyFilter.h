#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>

class QAction;
class QKeyEvent;
class QWidget;

// The document's keys belong to the document while the pointer is over the canvas: a tool
// letter, Undo or Redo pressed there acts on the document even when a dock field has the
// focus, which first keeps what was typed into it. Return or Escape in a dock field hands the
// keys back to the canvas. With the pointer over a dock, its fields keep their keys.
class DocumentKeyFilter final : public QObject
{
    Q_OBJECT

public:
    DocumentKeyFilter(QWidget *canvas, QList<QWidget *> docks, QObject *parent);

    // Keys that act on the document: the shortcuts of these actions, and `extraKeys`.
    void setDocumentKeys(QList<QAction *> actions, QList<QKeySequence> extraKeys);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool inDock(const QWidget *widget) const;
    bool pointerOverCanvas() const;
    bool isDocumentKey(const QKeyEvent &event) const;
    void handFocusToCanvas(QWidget *field);

    QWidget *m_canvas = nullptr;
    QList<QWidget *> m_docks;
    QList<QAction *> m_actions;
    QList<QKeySequence> m_extraKeys;
};
