#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

class QApplication;

// Where the deployed program looks for its files: everything hangs off the
// executable's own folder so a copied install folder keeps working.
class AppPaths final
{
public:
    AppPaths() = delete;

    static QString executableDir();
    static QString qtPluginRoot();
    static QString platformsPluginDir();
    static QString logsDir();
    static QString logoPath();
    static QStringList logoFallbackPaths();
    // Creates the logs folder on the way, so a caller can open the file at once.
    static QString diagnosticsLogPath();
};

struct IconLoadResult
{
    QIcon icon;
    QString source;
    QStringList messages;
};

class IconLoader final
{
public:
    IconLoader() = delete;

    static IconLoadResult loadApplicationIconWithDiagnostics();
    static QIcon loadApplicationIcon();
    static void addMessage(IconLoadResult &result, const QString &message);
    static void appendDiagnostics(const QString &message);
};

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
