#pragma once

#include <QString>

class QApplication;

class AppTheme final
{
public:
    AppTheme() = delete;

    static void apply(QApplication &app);
    // The compiled-in dark sheet, unless the environment variable QUELLORA_THEME_RESOURCE
    // names another resource or file: lets a deployed copy be checked or restyled without a
    // rebuild.
    static QString styleSheetPath();
};
