// Replays a fuzz corpus through a harness without libFuzzer, so any compiler can check in
// seconds that no stored input crashes, leaks or breaks an invariant again.

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>

// C linkage keeps these names unmangled, so they bind to whichever harness is linked in. The
// linker does not compare parameter types, so a changed signature has to be changed here as well.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

// Folders expand recursively, hidden files included. Any other argument is kept as given, even a
// missing path, which main then reports when it cannot open it.
QStringList inputFiles(int argc, char **argv)
{
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(argument).isDir()) {
            QDirIterator it(argument, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
            while (it.hasNext())
                files.append(it.next());
        } else {
            files.append(argument);
        }
    }
    // QDirIterator promises no order; sorting makes runs over the same paths replay alike.
    files.sort();
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    // Collected before the harness starts, because its QGuiApplication may remove arguments it
    // recognises from argv.
    const QStringList files = inputFiles(argc, argv);
    LLVMFuzzerInitialize(&argc, &argv);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: %s <corpus folder or file>...\n(no inputs found)\n", argv[0]);
        return 2;
    }
    for (const QString &path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        const QByteArray bytes = file.readAll();
        // Printed before the call, so after an abort the last path on stderr names the failing
        // input.
        std::fprintf(stderr, "%s\n", qPrintable(path));
        LLVMFuzzerTestOneInput(
            reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    }
    std::printf("replayed %lld inputs\n", static_cast<long long>(files.size()));
    return 0;
}
