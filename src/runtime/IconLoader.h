/*
 * Offers the application icon alone or with a record of how it was found.
 */
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

struct IconLoadResult
{
    QIcon icon;
    /* The winning candidate's path, "default-system-icon", or empty when neither was found. */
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
