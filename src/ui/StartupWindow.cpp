#include "ui/StartupWindow.h"

#include "canvas/OpenGLCanvasWidget.h"
#include "ui/CrashRecovery.h"
#include "ui/MainWindow.h"
#include "ui/StartupSize.h"

void showMainWindowAtStartup(MainWindow &window, CrashRecovery &recovery, int autosaveSeconds)
{
    resizeForStartup(window);
    window.show();
    // Only a shown window has the canvas and the navigator at their sizes: recovered before,
    // the picture would sit at 100 % around a corner placed for a canvas that was not there.
    recovery.attach(&window, autosaveSeconds);
    window.canvas()->fitCanvas();
}
