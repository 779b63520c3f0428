// The scanner program: one SANE session (listing the scanners, or one scan) in a process of
// its own, so that a backend that hangs or crashes takes this process with it, never the
// program (vision/DocumentScanner.cpp starts it, kills it when the user cancels or it runs past
// its time). It writes its reply on its standard output as records (vision/ScannerReply.h),
// each as soon as it has it. Unlike the decoder it is not confined: backends reach USB
// devices, sockets and files of their own.
#include "platform/SaneScanner.h"
#include "platform/sandbox/Framing.h"
#include "platform/vision/ScannerReply.h"

#include <QDataStream>
#include <QFile>

namespace {

using namespace platform::Vision;

bool record(ScannerReply::Kind kind, const QByteArray& body)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(kind) << body;
    QFile standardOutput;
    return standardOutput.open(stdout, QIODevice::WriteOnly) && standardOutput.write(bytes) == bytes.size() &&
           standardOutput.flush();
}

template<class... Fields> QByteArray fields(const Fields&... values)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    (out << ... << values);
    return bytes;
}

const Sane::Reply reply{
    [](const DocumentScanner::Device& d) { return record(ScannerReply::device, fields(d.name, d.vendor, d.model)); },
    [](const QImage& page) {
        return !page.isNull() && record(ScannerReply::page, platform::Sandbox::pictureBytes(page));
    },
    [](const platform::Result<void>& result) {
        if (!result)
            record(ScannerReply::error, fields(qint32(result.error().code), result.error().message));
        record(ScannerReply::end, {});
    },
};

} // namespace

// "scanners", or "scan" and a device's name.
int main(int argc, char** argv)
{
    const QByteArray command = argc > 1 ? argv[1] : "";
    if (command == "scanners" && argc == 2)
        Sane::devices(reply);
    else if (command == "scan" && argc == 3)
        Sane::scan(QString::fromLocal8Bit(argv[2]), reply);
    else
        return 1;
    return 0;
}
