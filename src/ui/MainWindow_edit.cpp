#include "ui/MainWindow.h"

void MainWindow::copyActiveLayer()
{
}

void MainWindow::cutActiveLayer()
{
}

void MainWindow::pasteImageFromClipboard()
{
}

void MainWindow::clearActiveLayer()
{
}

void MainWindow::showFilterGallery()
{
}

void MainWindow::importReferenceFile(const QString &path)
{
    Q_UNUSED(path);
}
