#include "ui/StartupWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "ui/CrashRecovery.h"
#include "ui/MainWindow.h"
#include "ui/StartupSize.h"

void showMainWindowAtStartup(MainWindow &window, CrashRecovery &recovery, int autosaveSeconds)
{
    recovery.attach(&window, autosaveSeconds);
    resizeForStartup(window);
    window.show();
}
