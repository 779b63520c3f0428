// A fuzz program outside fuzzing: runs its input function over the files it is given, a folder
// standing for every file below it in name order. The tests replay each program's seeds and the
// inputs that once made it fail this way, so that no program stops building or forgets a fault.
// A failing input aborts or crashes the program as it would the fuzzer.
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

QStringList inputsIn(const QString& path)
{
    if (!QFileInfo(path).isDir())
        return {path};
    QStringList files;
    QDirIterator walk(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext())
        files << walk.next();
    files.sort();
    return files;
}

bool replay(const QString& file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(file), qPrintable(input.errorString()));
        return false;
    }
    const QByteArray bytes = input.readAll();
    std::fprintf(stderr, "%s\n", qPrintable(file));
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE-OR-FOLDER...\n", argv[0]);
        return 2;
    }
    int replayed = 0;
    bool complete = true;
    for (int i = 1; i < argc; ++i) {
        const QString path = QFile::decodeName(argv[i]);
        if (!QFileInfo::exists(path)) {
            std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
            complete = false;
            continue;
        }
        for (const QString& file : inputsIn(path)) {
            complete = replay(file) && complete;
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return complete && replayed > 0 ? 0 : 1;
}
