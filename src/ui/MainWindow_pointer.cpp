/*
 * Hands key presses on to QMainWindow's own handling, unchanged.
 */
#include "ui/MainWindow.h"

#include <QKeyEvent>

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    QMainWindow::keyPressEvent(event);
}
