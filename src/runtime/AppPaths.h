#pragma once

#include <QString>
#include <QStringList>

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
