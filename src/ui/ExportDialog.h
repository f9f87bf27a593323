/*
 * Takes a starting path through setInitialPath() and hands back the user's settings through
 * options(), leaving the export itself to the caller.
 */
#pragma once

#include "io/ExportManager.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// Modal dialog in which the user picks the export file and its options.
class ExportDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit ExportDialog(QWidget *parent = nullptr);

    // The returned path can differ from the text in the field, because its suffix is made to match
    // the chosen format.
    ExportOptions options() const;
    void setInitialPath(const QString &path);

private:
    void chooseFile();
    void updateFormatFromPath();
    void updateResizeControls();
    void updatePreviewText();
    void resuffixPath();
    QString currentSuffix() const;

    QLineEdit *m_pathEdit = nullptr;
    QComboBox *m_formatCombo = nullptr;
    QCheckBox *m_preserveTransparencyCheck = nullptr;
    QCheckBox *m_mergeLayersCheck = nullptr;
    QCheckBox *m_includeBackgroundCheck = nullptr;
    QSpinBox *m_qualitySpin = nullptr;
    QCheckBox *m_resizeCheck = nullptr;
    QSpinBox *m_widthSpin = nullptr;
    QSpinBox *m_heightSpin = nullptr;
    QCheckBox *m_includeMetadataCheck = nullptr;
    QLabel *m_previewLabel = nullptr;
};
