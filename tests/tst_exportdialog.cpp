/*
 * Drives a real, shown ExportDialog with key presses and mouse clicks and checks the widgets, the
 * summary text and the ExportOptions it returns. The helpers find controls by their visible text,
 * and init() stores them in members for a new dialog before each test function and data row, which
 * cleanup() then destroys. Much of the coverage concerns how path and format affect each other:
 * choosing a format rewrites the path's suffix, a path set from code or by browsing selects the
 * format, and typed text does neither until options() is read. The file dialog blocks while it is
 * open, so its answer has to be scheduled before the Browse button is clicked.
 */
#include "ui/ExportDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// The control a form label names, found the way a user reads the dialog.
template<class T> T *field(const QDialog &dialog, const QString &label)
{
    // The label's buddy links the text to its control, so a label without one is passed over. The
    // result is null if no label matches or if the buddy is not a T, and init() turns that into a
    // test failure.
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>();
    for (QLabel *candidate : labels)
        if (candidate->text() == label && candidate->buddy())
            return qobject_cast<T *>(candidate->buddy());
    return nullptr;
}

// The text has to match exactly, so a reworded caption gives null here.
QCheckBox *check(const QDialog &dialog, const QString &text)
{
    const QList<QCheckBox *> boxes = dialog.findChildren<QCheckBox *>();
    for (QCheckBox *box : boxes)
        if (box->text() == text)
            return box;
    return nullptr;
}

QLineEdit *pathEdit(const QDialog &dialog)
{
    // Restricted to direct children because spin boxes contain line edits of their own, which a
    // recursive search could return instead of the path field.
    return dialog.findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly);
}

QPushButton *button(const QDialog &dialog, const QString &text)
{
    const QList<QPushButton *> buttons = dialog.findChildren<QPushButton *>();
    // Button texts may contain an ampersand that marks the shortcut key, depending on the platform
    // style, so "&OK" is found as "OK". The removal works on a copy and leaves the button
    // unchanged.
    for (QPushButton *candidate : buttons)
        if (candidate->text().remove('&') == text)
            return candidate;
    return nullptr;
}

// Selects everything and deletes it before typing, so the old content is replaced and an empty
// text simply clears the field. Works for line edits and for spin boxes.
void typeInto(QWidget *widget, const QString &text)
{
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_Delete);
    QTest::keyClicks(widget, text);
}

// Steps through the closed combo box with the arrow keys, as a keyboard user would.
void chooseFormat(QComboBox *combo, const QString &text)
{
    // A missing entry gives -1 and ends the helper here. QVERIFY returns from the function it
    // stands in, so the calling test carries on after the failure is recorded.
    const int target = combo->findText(text);
    QVERIFY(target >= 0);
    while (combo->currentIndex() != target) {
        // Moves one entry at a time towards the target. If a key press has no effect, the check
        // below leaves the loop, which would otherwise run forever.
        const int before = combo->currentIndex();
        QTest::keyClick(combo, target > before ? Qt::Key_Down : Qt::Key_Up);
        QVERIFY(combo->currentIndex() != before);
    }
}

void setChecked(QCheckBox *box, bool checked)
{
    // Space toggles the box, so it is pressed only when the state differs; the comparison
    // afterwards confirms that the key reached the widget.
    if (box->isChecked() != checked)
        QTest::keyClick(box, Qt::Key_Space);
    QCOMPARE(box->isChecked(), checked);
}

} // namespace

class TestExportDialog final : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once, while init and cleanup surround each test function and each data
    // row, so no test sees the changes another made to the dialog.
    void initTestCase();
    void init();
    void cleanup();
    void initialState();
    void initialPathPicksFormat_data();
    void initialPathPicksFormat();
    void formatChangeResuffixesPath_data();
    void formatChangeResuffixesPath();
    void typingKeepsFormat();
    void optionsPath_data();
    void optionsPath();
    void optionsFollowControls();
    void summary_data();
    void summary();
    void browseChoosesFile();
    void browseCancelKeepsPath();
    void buttonsCloseDialog_data();
    void buttonsCloseDialog();

private:
    void answerFileDialog(const QString &fileName);

    // Owns the dialog and, through Qt's parent relation, the widgets that the raw pointers below
    // refer to. Those pointers are valid only between init() and cleanup() and must not be
    // deleted.
    std::unique_ptr<ExportDialog> m_dialog;
    QLineEdit *m_path = nullptr;
    QComboBox *m_format = nullptr;
    QCheckBox *m_preserve = nullptr;
    QCheckBox *m_resize = nullptr;
    QSpinBox *m_width = nullptr;
    QSpinBox *m_height = nullptr;
    QLabel *m_preview = nullptr;
};

void TestExportDialog::initTestCase()
{
    // Redirects the standard locations to test folders, so lookups through QStandardPaths do not
    // end up in the user's own data or settings.
    QStandardPaths::setTestModeEnabled(true);
}

void TestExportDialog::init()
{
    m_dialog = std::make_unique<ExportDialog>();
    m_path = pathEdit(*m_dialog);
    m_format = field<QComboBox>(*m_dialog, "Format");
    m_preserve = check(*m_dialog, "Preserve transparency");
    m_resize = check(*m_dialog, "Resize on export");
    m_width = field<QSpinBox>(*m_dialog, "Width");
    m_height = field<QSpinBox>(*m_dialog, "Height");
    m_preview = field<QLabel>(*m_dialog, "Preview");
    // Stops the test before it starts if a control was not found, so the test functions can use
    // these pointers without checking them again.
    QVERIFY(m_path && m_format && m_preserve && m_resize && m_width && m_height && m_preview);
    m_dialog->show();
    // Simulated keys and clicks need a window that is really on screen, so the tests begin only
    // after it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
}

void TestExportDialog::cleanup()
{
    m_dialog.reset();
}

void TestExportDialog::initialState()
{
    // The size is read from a second dialog that has not been shown, because a window manager may
    // resize a visible one.
    ExportDialog fresh;
    QCOMPARE(fresh.windowTitle(), QStringLiteral("Export Image"));
    QCOMPARE(fresh.size(), QSize(520, 420));

    QCOMPARE(m_path->text(), QString());
    QCOMPARE(m_format->count(), 2);
    QCOMPARE(m_format->itemText(0), QStringLiteral("PNG"));
    QCOMPARE(m_format->itemText(1), QStringLiteral("JPG"));
    QCOMPARE(m_format->currentText(), QStringLiteral("PNG"));
    QVERIFY(m_preserve->isChecked());
    QVERIFY(check(*m_dialog, "Merge visible layers")->isChecked());
    QVERIFY(check(*m_dialog, "Include background")->isChecked());
    QVERIFY(!m_resize->isChecked());
    QVERIFY(!check(*m_dialog, "Include metadata")->isChecked());
    auto *quality = field<QSpinBox>(*m_dialog, "Quality");
    QVERIFY(quality);
    QCOMPARE(quality->value(), 92);
    QCOMPARE(quality->minimum(), 1);
    QCOMPARE(quality->maximum(), 100);
    QCOMPARE(m_width->value(), 1920);
    QCOMPARE(m_height->value(), 1080);
    QCOMPARE(m_width->maximum(), 32768);
    QCOMPARE(m_height->minimum(), 1);
    // The size fields follow the unchecked resize box, yet options() below still reports their
    // values of 1920 and 1080. A caller has to look at the resize flag first.
    QVERIFY(!m_width->isEnabled());
    QVERIFY(!m_height->isEnabled());
    QVERIFY(m_preview->wordWrap());
    QCOMPARE(m_preview->text(), QStringLiteral("PNG keeps transparency. Original canvas size."));
    QVERIFY(button(*m_dialog, "Browse..."));

    const ExportOptions options = m_dialog->options();
    QCOMPARE(options.path, QString());
    QCOMPARE(options.format, QStringLiteral("PNG"));
    QVERIFY(options.preserveTransparency && options.mergeLayers && options.includeBackground);
    QVERIFY(!options.resize && !options.includeMetadata);
    QCOMPARE(options.width, 1920);
    QCOMPARE(options.height, 1080);
    QCOMPARE(options.quality, 92);
    QCOMPARE(options.matteColor, QColor(Qt::white));
}

void TestExportDialog::initialPathPicksFormat_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("preserveBefore");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("preserveAfter");
    QTest::addColumn<QString>("pathAfter"); // the format change re-suffixes the path

    // The suffix is matched without regard to case and then rewritten in the dialog's own
    // spelling, so final.JPEG becomes final.jpg. Going to JPG also clears the transparency box.
    QTest::newRow("upper-case JPEG")
        << "C:/art/final.JPEG" << true << "JPG" << false << "C:/art/final.jpg";
    QTest::newRow("jpg") << "/home/ann/sketch.jpg" << true << "JPG" << false
                         << "/home/ann/sketch.jpg";
    QTest::newRow("png") << "/home/ann/sketch.png" << true << "PNG" << true
                         << "/home/ann/sketch.png";
    // A PNG path does not tick the box by itself; a choice made earlier stays in place.
    QTest::newRow("png keeps unchecked box")
        << "sketch.png" << false << "PNG" << false << "sketch.png";
    // A suffix that the dialog does not offer falls back to PNG, and the path is changed to match:
    // sketch.tiff becomes sketch.png.
    QTest::newRow("other suffix is png") << "sketch.tiff" << true << "PNG" << true << "sketch.png";
}

void TestExportDialog::initialPathPicksFormat()
{
    QFETCH(QString, path);
    QFETCH(bool, preserveBefore);
    QFETCH(QString, format);
    QFETCH(bool, preserveAfter);
    QFETCH(QString, pathAfter);

    // Starts from the opposite format, so setInitialPath() really has to switch it. Otherwise the
    // PNG rows would pass on the default alone.
    chooseFormat(m_format, format == "PNG" ? "JPG" : "PNG");
    setChecked(m_preserve, preserveBefore);
    m_dialog->setInitialPath(path);
    QCOMPARE(m_format->currentText(), format);
    QCOMPARE(m_preserve->isChecked(), preserveAfter);
    QCOMPARE(m_path->text(), pathAfter);
    QVERIFY(m_preview->text().startsWith(format == "JPG" ? "JPG" : "PNG"));
}

void TestExportDialog::formatChangeResuffixesPath_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("preserve");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("expected");

    QTest::newRow("png to jpg") << "C:/pictures/cat.png" << true << "JPG"
                                << "C:/pictures/cat.jpg";
    QTest::newRow("png to jpg, box off") << "C:/pictures/cat.png" << false << "JPG"
                                         << "C:/pictures/cat.jpg";
    QTest::newRow("bare name") << "drawing" << true << "JPG"
                               << "drawing.jpg";
    QTest::newRow("root folder") << "/cat.png" << true << "JPG"
                                 << "/cat.jpg";
    // Only the part after the last dot is replaced, so cat.v2.png keeps its .v2.
    QTest::newRow("two dots") << "/a/cat.v2.png" << true << "JPG"
                              << "/a/cat.v2.jpg";
    // Surrounding blanks disappear when the path is rewritten, but a field with nothing except
    // blanks is left exactly as typed.
    QTest::newRow("blanks trimmed") << "  /a/cat.png " << true << "JPG"
                                    << "/a/cat.jpg";
    QTest::newRow("empty stays empty") << "" << true << "JPG"
                                       << "";
    QTest::newRow("blank stays blank") << "   " << true << "JPG"
                                       << "   ";
}

void TestExportDialog::formatChangeResuffixesPath()
{
    QFETCH(QString, typed);
    QFETCH(bool, preserve);
    QFETCH(QString, format);
    QFETCH(QString, expected);

    setChecked(m_preserve, preserve);
    typeInto(m_path, typed);
    // Typing alone changes nothing, neither suffix nor blanks; the rewrite happens with the format
    // change that follows.
    QCOMPARE(m_path->text(), typed);
    chooseFormat(m_format, format);
    QCOMPARE(m_path->text(), expected);
    // Unlike a path set through setInitialPath(), choosing JPG in the combo box leaves the
    // transparency box as it was.
    QCOMPARE(m_preserve->isChecked(), preserve);

    // Switching back must restore the .png ending. Blank paths are excluded, since they get no
    // suffix in either direction.
    chooseFormat(m_format, "PNG");
    if (!typed.trimmed().isEmpty())
        QVERIFY(m_path->text().endsWith(".png"));
}

void TestExportDialog::typingKeepsFormat()
{
    // The typed .jpg contradicts the selected PNG, and the combo box keeps the upper hand: the
    // mismatch is settled when the options are read, not while typing.
    typeInto(m_path, "/tmp/photo.jpg");
    QCOMPARE(m_format->currentText(), QStringLiteral("PNG"));
    QVERIFY(m_preserve->isChecked());
    // options() still writes what the format says.
    QCOMPARE(m_dialog->options().path, QStringLiteral("/tmp/photo.png"));
}

void TestExportDialog::optionsPath_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    QTest::newRow("bare name gets png") << "PNG"
                                        << "drawing"
                                        << "drawing.png";
    // The name consists of a suffix only, so there is no base name to keep and a default one takes
    // its place in the same folder.
    QTest::newRow("empty base name") << "JPG"
                                     << "C:/out/.png"
                                     << "C:/out/quellora-export.jpg";
    // A suffix that already fits, whatever its case, leaves the whole path untouched; nothing is
    // normalised to lower case.
    QTest::newRow("matching suffix as typed") << "PNG"
                                              << "/tmp/a.PNG"
                                              << "/tmp/a.PNG";
    // Blanks are ignored when the suffix is compared but stay in the returned path. They are
    // trimmed only where the path has to be rebuilt.
    QTest::newRow("blanks kept when suffix matches") << "PNG"
                                                     << " spaced.png "
                                                     << " spaced.png ";
    // For JPG the expected suffix is exactly jpg, so even the equivalent jpeg is replaced.
    QTest::newRow("jpeg becomes jpg") << "JPG"
                                      << "shot.jpeg"
                                      << "shot.jpg";
    // Rebuilding the path drops a leading "./", since the current folder needs no prefix.
    QTest::newRow("dot folder dropped") << "PNG"
                                        << "./local.jpg"
                                        << "local.png";
    // The dot belongs to the folder name and must not be taken for the start of a suffix; the file
    // has none and gets .png added.
    QTest::newRow("dotted folder") << "PNG"
                                   << "dir.v2/file"
                                   << "dir.v2/file.png";
    QTest::newRow("root folder") << "PNG"
                                 << "/file.bmp"
                                 << "/file.png";
    // An empty path stays empty and does not receive the default name, so a caller can still tell
    // that no file was chosen.
    QTest::newRow("empty path") << "PNG"
                                << ""
                                << "";
}

void TestExportDialog::optionsPath()
{
    QFETCH(QString, format);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    // The format comes first because changing it later would rewrite the typed path, and options()
    // would then no longer be tested on the raw text.
    chooseFormat(m_format, format);
    typeInto(m_path, typed);
    const ExportOptions options = m_dialog->options();
    QCOMPARE(options.path, expected);
    QCOMPARE(options.format, format);
}

void TestExportDialog::optionsFollowControls()
{
    typeInto(m_path, "/tmp/out.png");
    chooseFormat(m_format, "JPG");
    setChecked(m_preserve, false);
    setChecked(check(*m_dialog, "Merge visible layers"), false);
    setChecked(check(*m_dialog, "Include background"), false);
    setChecked(check(*m_dialog, "Include metadata"), true);
    // Typing replaces the default 92 and the value lies inside the allowed range of 1 to 100.
    typeInto(field<QSpinBox>(*m_dialog, "Quality"), "55");

    // Disabled spin boxes ignore typing.
    typeInto(m_width, "640");
    // The typed 640 must not have arrived, as the resize box is still unchecked at this point.
    QCOMPARE(m_width->value(), 1920);
    setChecked(m_resize, true);
    QVERIFY(m_width->isEnabled() && m_height->isEnabled());
    typeInto(m_width, "800");
    typeInto(m_height, "600");
    // The summary is updated while the controls change, so it shows the new size before options()
    // is called.
    QCOMPARE(m_preview->text(),
        QStringLiteral("JPG flattens transparency to the matte color. Resize: 800 x 600."));

    ExportOptions options = m_dialog->options();
    QCOMPARE(options.path, QStringLiteral("/tmp/out.jpg"));
    QCOMPARE(options.format, QStringLiteral("JPG"));
    QVERIFY(!options.preserveTransparency);
    QVERIFY(!options.mergeLayers);
    QVERIFY(!options.includeBackground);
    QVERIFY(options.includeMetadata);
    QVERIFY(options.resize);
    QCOMPARE(options.quality, 55);
    QCOMPARE(options.width, 800);
    QCOMPARE(options.height, 600);
    QCOMPARE(options.matteColor, QColor(Qt::white));

    // Turning resizing off disables the fields but keeps their numbers: the width is still
    // reported as 800 and only the flag and the summary change.
    setChecked(m_resize, false);
    QVERIFY(!m_width->isEnabled() && !m_height->isEnabled());
    options = m_dialog->options();
    QVERIFY(!options.resize);
    QCOMPARE(options.width, 800);
    QVERIFY(m_preview->text().endsWith(" Original canvas size."));
}

void TestExportDialog::summary_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("preserve");
    QTest::addColumn<bool>("resize");
    QTest::addColumn<QString>("expected");

    QTest::newRow("png kept") << "PNG" << true << false
                              << "PNG keeps transparency. Original canvas size.";
    QTest::newRow("png flattened")
        << "PNG" << false << false << "PNG will be flattened. Original canvas size.";
    QTest::newRow("png resized") << "PNG" << true << true
                                 << "PNG keeps transparency. Resize: 1920 x 1080.";
    // The box stays checked in this row, but the text describes what JPG does to transparency
    // regardless of it.
    QTest::newRow("jpg ignores the box") << "JPG" << true << false
                                         << "JPG flattens transparency to the matte color. "
                                            "Original canvas size.";
}

void TestExportDialog::summary()
{
    QFETCH(QString, format);
    QFETCH(bool, preserve);
    QFETCH(bool, resize);
    QFETCH(QString, expected);

    // Each setting is applied through its control, and the text is then compared as a whole, so
    // the format part and the size part are checked together.
    chooseFormat(m_format, format);
    setChecked(m_preserve, preserve);
    setChecked(m_resize, resize);
    QCOMPARE(m_preview->text(), expected);
}

// Must be called before the click that opens the file dialog, because that click does not return
// until the dialog is closed. An empty file name means cancel.
void TestExportDialog::answerFileDialog(const QString &fileName)
{
    // The file dialog runs its own event loop; answer it from a timer once it is up.
    auto *timer = new QTimer(this);
    // Asks again every 20 milliseconds, since the dialog does not exist yet when the timer is
    // started.
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, [timer, fileName] {
        auto *fileDialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!fileDialog)
            return;
        // Stopped before the dialog is answered, so it is answered once even if events are
        // processed meanwhile. The timer is still inside its own signal here, hence deleteLater()
        // and not delete.
        timer->stop();
        timer->deleteLater();
        if (fileName.isEmpty()) {
            fileDialog->reject();
            return;
        }
        // This is the object name of the input field in Qt's own file dialog; a native system
        // dialog has no such child.
        auto *nameEdit = fileDialog->findChild<QLineEdit *>("fileNameEdit");
        QVERIFY(nameEdit);
        nameEdit->setText(fileName);
        QTest::keyClick(nameEdit, Qt::Key_Return);
    });
    timer->start();
}

void TestExportDialog::browseChoosesFile()
{
    QTemporaryDir dir;
    // The file does not exist, which is fine for choosing a name to save under.
    const QString chosen = dir.filePath("chosen.jpg");
    answerFileDialog(chosen);
    QTest::mouseClick(button(*m_dialog, "Browse..."), Qt::LeftButton);
    // Keeps processing events until the path appears or the wait times out, so the test does not
    // depend on when the dialog's result is delivered.
    QTRY_COMPARE(m_path->text(), chosen);
    // A chosen file acts like an initial path: the suffix selects JPG and the transparency box is
    // cleared, which typing the same path would not do.
    QCOMPARE(m_format->currentText(), QStringLiteral("JPG"));
    QVERIFY(!m_preserve->isChecked());
}

void TestExportDialog::browseCancelKeepsPath()
{
    typeInto(m_path, "/tmp/keep-me.png");
    answerFileDialog(QString());
    QTest::mouseClick(button(*m_dialog, "Browse..."), Qt::LeftButton);
    // Cancelling returns no file name, and that must not be taken as a new, empty path.
    QCOMPARE(m_path->text(), QStringLiteral("/tmp/keep-me.png"));
    QCOMPARE(m_format->currentText(), QStringLiteral("PNG"));
}

void TestExportDialog::buttonsCloseDialog_data()
{
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<int>("result");
    // The enum values are cast to int so that they fit the column type and the type returned by
    // result().
    QTest::newRow("ok") << "OK" << int(QDialog::Accepted);
    QTest::newRow("cancel") << "Cancel" << int(QDialog::Rejected);
}

void TestExportDialog::buttonsCloseDialog()
{
    QFETCH(QString, buttonText);
    QFETCH(int, result);

    QPushButton *target = button(*m_dialog, buttonText);
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton);
    // Closing hides the dialog without destroying it, so its result can still be read; cleanup()
    // deletes it afterwards.
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(m_dialog->result(), result);
}

// Supplies main() and the application object that widgets need before they can be created.
QTEST_MAIN(TestExportDialog)
#include "tst_exportdialog.moc"
