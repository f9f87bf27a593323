#pragma once

class CrashRecovery;
class MainWindow;

// Shows the main window as an interactive start shows it, with the work chosen for recovery
// in it and autosave looking after its document from then on.
void showMainWindowAtStartup(MainWindow &window, CrashRecovery &recovery, int autosaveSeconds);
