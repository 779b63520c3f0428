/*
 * Each link gets its own launcher process, and how that process ends becomes a single answer to
 * the caller. A launcher that ran is judged by its exit status, one that could not start by the
 * error signal, and whichever handler answers also disposes of the process.
 */
#include "platform/ui/LinkOpener.h"

#include <QProcess>

namespace platform::LinkOpener {

namespace {

const QString launcher = QStringLiteral("xdg-open");

// The launcher's exit statuses, in the words of what they mean for the user.
Error failure(int status)
{
    switch (status) {
    case 2:
        return {QStringLiteral("The file the link names does not exist."), status};
    case 3:
        return {QStringLiteral("No program on this desktop opens such links."), status};
    case 4:
        return {QStringLiteral("The program that opens such links failed."), status};
    default:
        return {QStringLiteral("The desktop's launcher (%1) ended with status %2.").arg(launcher).arg(status), status};
    }
}

} // namespace

void open(const QUrl& url, Finished finished)
{
    // Not parented: a launcher still running when the program ends is not killed with it.
    auto* process = new QProcess;
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto answer = [finished = std::move(finished)](Result<void> result) {
        if (finished)
            finished(std::move(result));
    };
    QObject::connect(process, &QProcess::finished, process, [process, answer](int status, QProcess::ExitStatus exit) {
        process->deleteLater();
        if (exit == QProcess::CrashExit)
            answer(Error{QStringLiteral("The desktop's launcher (%1) stopped unexpectedly.").arg(launcher)});
        else if (status != 0)
            answer(failure(status));
        else
            answer({});
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        // A crash is reported here and through finished as well; only a failed start has no
        // finished signal. Passing over the other errors keeps the answer to one.
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        answer(Error{QStringLiteral("The desktop's launcher (%1) could not be started.").arg(launcher), 127});
    });
    // The link is handed over as one argument without a shell, percent-encoded, so a space arrives
    // as %20.
    process->start(launcher, {url.toString(QUrl::FullyEncoded)});
}

} // namespace platform::LinkOpener
