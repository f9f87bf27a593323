#include "app/Startup.h"

#include <QApplication>
#include <QWidget>

int qMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quellora"));
    QApplication::setOrganizationName(QStringLiteral("Quellora"));
    QWidget window;
    window.resize(1280, 820);
    window.show();
    return QApplication::exec();
}
