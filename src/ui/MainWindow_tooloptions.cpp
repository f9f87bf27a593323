#include "ui/MainWindow.h"

#include <QWidget>

QWidget *MainWindow::buildToolOptionsPanel()
{
    return new QWidget;
}

void MainWindow::connectToolOptionsPanel()
{
}
