// Opening a file to read it: what was opened is checked, never the path beforehand, and the
// open never waits on a pipe. A pipe without a writer stands for one swapped in at the last
// moment: whatever looked at the path before, the open itself meets the pipe.

#include "PipeWatchdog.h"
#include "document/CanvasDocument.h"
#include "document/FileChecks.h"
#include "io/OpenRasterSerializer.h"
#include "io/ProjectSerializer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

class TestFileOpen final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QFile file(path("picture.qlr"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("some bytes");
        file.close();
        QVERIFY(QDir().mkpath(path("folder")));
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
        QVERIFY(QFile::link(path("pipe"), path("link-to-pipe")));
        if (QFileInfo::exists(QStringLiteral("/dev/zero")))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path("zero")));
#endif
    }

    void opensOnlyRegularFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error"); // empty: opens; "NOT REGULAR": the one wording
        QTest::newRow("regular file") << "picture.qlr" << QString();
#ifdef Q_OS_UNIX
        // The system's own wording, as an open by path gave it.
        QTest::newRow("missing") << "missing.qlr"
                                 << "No such file or directory";
        QTest::newRow("folder") << "folder"
                                << "file to open is a directory";
        QTest::newRow("pipe without a writer") << "pipe"
                                               << "NOT REGULAR";
        QTest::newRow("link to a pipe") << "link-to-pipe"
                                        << "NOT REGULAR";
        if (QFileInfo::exists(QStringLiteral("/dev/zero")))
            QTest::newRow("link to /dev/zero") << "zero"
                                               << "NOT REGULAR";
#endif
    }

    void opensOnlyRegularFiles()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        const QString file = path(name);
        if (error == QLatin1String("NOT REGULAR"))
            error = FileChecks::notRegularFileMessage(file);
#ifdef Q_OS_UNIX
        const PipeWatchdog watchdog(path("pipe"));
#endif
        QFile opened(file);
        QString reason;
        const bool ok = FileChecks::openForReading(opened, &reason);
#ifdef Q_OS_UNIX
        QVERIFY2(!watchdog.fired(), "the open waited on the pipe");
#endif
        QCOMPARE(reason, error);
        QCOMPARE(ok, error.isEmpty());
        QCOMPARE(opened.isOpen(), ok);
        if (!ok)
            return;
        QCOMPARE(opened.size(), qint64(10));
        QCOMPARE(opened.readAll(), QByteArray("some bytes"));
    }

#ifdef Q_OS_UNIX
    // Every reader of a file the artist names goes through that open.
    void loadersRefuseAPipeWithoutWaiting_data()
    {
        QTest::addColumn<QString>("loader");
        QTest::newRow("project") << "project";
        QTest::newRow("image") << "image";
        QTest::newRow("openraster") << "openraster";
    }

    void loadersRefuseAPipeWithoutWaiting()
    {
        QFETCH(QString, loader);
        const QString pipe = path("pipe");
        const PipeWatchdog watchdog(pipe);
        QString error;
        CanvasDocument document;
        document.reset(QSize(8, 8), Qt::white);
        const DocumentState before = document.snapshot();
        if (loader == QLatin1String("project"))
            QVERIFY(!ProjectSerializer::load(document, pipe, &error));
        else if (loader == QLatin1String("openraster"))
            QVERIFY(!OpenRasterSerializer::load(document, pipe, &error));
        else
            QVERIFY(CanvasDocument::readImageFile(pipe, &error).isNull());
        QVERIFY2(!watchdog.fired(), "the loader waited on the pipe");
        QCOMPARE(error, FileChecks::notRegularFileMessage(pipe));
        QVERIFY(document.holdsExactly(before));
    }
#endif
};

QTEST_MAIN(TestFileOpen)
#include "tst_fileopen.moc"
