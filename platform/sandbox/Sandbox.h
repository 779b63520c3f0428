#pragma once

#include "platform/result/Result.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QStringList>
#include <functional>
#include <optional>

// Decoding that no library bounds (a PDF's page tree, a JPEG's progressive scans, an SVG's
// drawing, a HEIF picture's coded size) runs in the decoder program, a child process with
// limits on its processor time and address space that is killed when it runs past its time,
// and that confines itself (Confinement.h) so that a reader fault there cannot reach the
// user's files, the network or other programs. Whatever goes wrong there (a crash, a limit,
// a hang) comes back as an error, never as a stuck or swollen program. A Budget on the
// calling thread bounds the runs of one piece of work together, which its decoders serve one
// after another (Session.h).
namespace platform::Sandbox {

// Processor seconds the decoder may use before the system ends it: an ordinary page takes well
// under one, a phone's photo of 12 megapixels one to two.
constexpr int cpuSeconds = 10;
// Seconds on the clock before it is killed: a decoder waiting on nothing uses no processor. What
// it waits for a processor on a busy machine does not count (RunClock.h).
constexpr int wallSeconds = 15;
// A picture of more pixels than this is given both limits as many times over as it has pixels
// more, up to `maxLimitsScale` times: decoding takes time in proportion to the pixels, and a
// phone's photo of 48 megapixels four to seven seconds of processor time.
constexpr qint64 pixelsWithinLimits = 24'000'000;
constexpr int maxLimitsScale = 4;
// Address space of the decoder: Qt and the PDF library start in under 100 MB, drawing the
// largest page asked for takes about 300 MB in all, and the rest is for the pictures inside a
// document (a page scanned at 600 dpi decodes to about 100 MB).
constexpr qint64 addressSpaceBytes = 1024LL * 1024 * 1024;

enum Error { unreadable = 1, cancelled };

// What a picture's header says, as the decoder's readers see it: the size as stored, and
// whether the picture shows turned by a quarter. A picture whose header has no size is read
// whole for it.
struct PictureHeader {
    QSize stored;
    bool turned = false;
};
Result<PictureHeader> pictureHeader(const QByteArray& bytes);
// The picture in the bytes drawn upright at exactly `upright` pixels, whatever its coded data
// holds; `stored`, the size its header gives, decides its limits (those of `upright` without).
Result<QImage> picture(const QByteArray& bytes, const QSize& upright, const QSize& stored = {});
// The media boxes of a PDF document's pages in points, empty for a page without a usable one.
Result<QList<QSizeF>> pdfPageSizes(const QByteArray& document);
// Pages of a PDF document, each drawn to fill its pixels, in one run of the decoder.
struct Page {
    int number;
    QSize pixels;
};
Result<QList<QImage>> pdfPages(const QByteArray& document, const QList<Page>& pages);

// Runs the decoder program with the arguments and the bytes on its standard input; its
// standard output when it ends well within the limits, scaled to a picture of `pixels`, and
// writes at most `maxOutput` bytes (likely `expectedOutput`).
Result<QByteArray> run(const QStringList& arguments, const QByteArray& input, qint64 maxOutput, qint64 pixels = 0,
                       qint64 expectedOutput = 0);

// The bounds of one run of a program of the platform's (the decoder, the scanner sessions),
// and what ends it early.
struct Limits {
    // Time on the clock, less what the program waits for a processor (RunClock.h).
    qint64 wallMs;
    int cpuSeconds;
    qint64 addressSpaceBytes;
    qint64 maxOutput;
    // Once it answers true, the run is killed within moments and ends as the error `cancelled`.
    std::function<bool()> cancelled = {};
    // Whether the output so far is a whole reply: the program then has a moment to end of
    // itself before it is killed, and the reply stands however it ends.
    std::function<bool(const QByteArray&)> whole = {};
    // Whether it sees the program's environment (a scanner's driver takes its settings from
    // there); otherwise only where Qt and its plugins are.
    bool inheritsEnvironment = false;
    // The size the output is likely to have, made room for at once.
    qint64 expectedOutput = 0;
    // Plain time on the clock, waiting included, that the work the run belongs to has left
    // for it: a budget bounds how long the user waits for the work.
    std::optional<qint64> workMs = std::nullopt;
};
// Runs the program within the limits, with the bytes on its standard input; its standard
// output when it ends well or has written a whole reply. It runs in a session of its own
// with no terminal, in the root folder, and what it writes on its error output is logged,
// its beginning only.
Result<QByteArray> run(const QString& program, const QStringList& arguments, const QByteArray& input,
                       const Limits& limits);
// Where a program of the platform is: in the build tree when run from there, else installed.
QString programAt(const QString& built, const QString& installed);

} // namespace platform::Sandbox
