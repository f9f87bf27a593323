/*
 * Gives the application a dark look from the Fusion style, a palette and a style sheet, applied in
 * that order. If the sheet cannot be opened, a warning is printed and the style and palette stay
 * in effect.
 */
#include "runtime/AppTheme.h"

#include <QApplication>
#include <QColor>
#include <QDebug>
#include <QFile>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

QPalette darkPalette()
{
    QPalette palette;
    const struct
    {
        QPalette::ColorRole role;
        const char *color;
    } allGroups[] = {
        { QPalette::Window, "#171a20" },
        { QPalette::WindowText, "#dbe4ee" },
        { QPalette::Base, "#11151c" },
        { QPalette::AlternateBase, "#171c24" },
        { QPalette::ToolTipBase, "#242b37" },
        { QPalette::ToolTipText, "#ffffff" },
        { QPalette::Text, "#dbe4ee" },
        { QPalette::Button, "#242b37" },
        { QPalette::ButtonText, "#dbe4ee" },
        { QPalette::BrightText, "#ff5a5a" },
        { QPalette::Highlight, "#3d8bfd" },
        { QPalette::HighlightedText, "#ffffff" },
        { QPalette::Link, "#79b8ff" },
    };
    // Without a group argument setColor() fills the active, inactive and disabled groups alike, so
    // the disabled colours below must come after this loop.
    for (const auto &entry : allGroups)
        palette.setColor(entry.role, QColor(QLatin1String(entry.color)));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x67, 0x71, 0x84));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x67, 0x71, 0x84));
    return palette;
}

} // namespace

void AppTheme::apply(QApplication &app)
{
    // create() returns null for a style that is not available, and the current style then stays.
    // setStyle() takes ownership of the object.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(darkPalette());

    QFile sheet(styleSheetPath());
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << "Could not load Quellora theme stylesheet:" << sheet.errorString();
        return;
    }
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
}

QString AppTheme::styleSheetPath()
{
    const QString configured = qEnvironmentVariable("QUELLORA_THEME_RESOURCE").trimmed();
    // A variable that is unset, empty or only spaces selects the built-in sheet.
    return configured.isEmpty() ? QStringLiteral(":/theme/quellora_dark.qss") : configured;
}
