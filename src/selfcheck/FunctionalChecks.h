#pragma once

#include <QString>

// The steps of the functional regression mode, in the order they run. Each returns false
// with the reason in `failure` at its first failed check. `dir` is the mode's temporary
// directory, where the steps that write files put them.
namespace selfcheck::functional {

// FunctionalSmokeTest.cpp
bool checkRecentProjects(const QString &dir, QString *failure);
bool checkMousePressMapping(QString *failure);
bool checkNoOpDetection(QString *failure);

// FunctionalChecks_widgets.cpp: the canvas checks need a display that can host OpenGL.
bool canvasDisplayAvailable(QString *failure);
bool checkWidgetStrokeGrouping(QString *failure);
bool checkSelectionTransform(QString *failure);

// FunctionalChecks_window.cpp: the tool options panel and the main window's input rerouting.
bool checkToolOptionsBrushSize(QString *failure);
bool checkPointerRerouting(QString *failure);

// FunctionalChecks_model.cpp
bool checkLayerModel(QString *failure);
bool checkFillEngine(QString *failure);
bool checkLargeText(QString *failure);
bool checkCompositeWithoutBackground(QString *failure);
bool checkProjectMetadata(const QString &dir, QString *failure);
bool checkBlendModeMerge(QString *failure);
bool checkAddImageLayer(QString *failure);

// FunctionalChecks_export.cpp
bool checkExports(const QString &dir, QString *failure);

} // namespace selfcheck::functional
