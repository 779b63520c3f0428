#include "tests/support/HeadlessWayland.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

namespace nimo::test {

HeadlessWayland::HeadlessWayland(QSize output)
    : socket_(QStringLiteral("nimo-wayland-%1").arg(QCoreApplication::applicationPid())),
      weston_(std::make_unique<QProcess>())
{
    QFile::setPermissions(runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    weston_->setProcessEnvironment(environment);
    weston_->setProcessChannelMode(QProcess::MergedChannels);
    // Not the kiosk shell: this weston's puts a window on screen only when a seat takes it up,
    // and a compositor without a screen has no seat, so no window would ever be shown.
    weston_->start(QStringLiteral("weston"),
                   {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--shell=desktop-shell.so"),
                    QStringLiteral("--no-config"), QStringLiteral("--idle-time=0"),
                    QStringLiteral("--socket=") + socket_, QStringLiteral("--width=%1").arg(output.width()),
                    QStringLiteral("--height=%1").arg(output.height())});
    if (!weston_->waitForStarted(stepLimitMs)) {
        failure_ = QStringLiteral("weston could not be started: ") + weston_->errorString();
        return;
    }
    // The socket appears once the compositor listens; the shell is loaded before that.
    const QString socketPath = runtime_.file(socket_);
    const QDeadlineTimer deadline(stepLimitMs);
    while (!QFile::exists(socketPath) && weston_->state() == QProcess::Running && !deadline.hasExpired())
        weston_->waitForReadyRead(100);
    running_ = QFile::exists(socketPath) && weston_->state() == QProcess::Running;
    if (!running_)
        failure_ = QStringLiteral("weston did not start listening: ") + QString::fromUtf8(weston_->readAll());
}

HeadlessWayland::~HeadlessWayland()
{
    if (weston_->state() == QProcess::NotRunning)
        return;
    weston_->terminate();
    if (!weston_->waitForFinished(5000)) {
        weston_->kill();
        weston_->waitForFinished(5000);
    }
}

QProcessEnvironment HeadlessWayland::clientEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), socket_);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}

HeadlessWayland::Run HeadlessWayland::run(const QString& program, const QStringList& arguments,
                                          const QProcessEnvironment& variables, int timeoutMs) const
{
    QProcessEnvironment environment = clientEnvironment();
    environment.insert(variables);
    QProcess client;
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(program, arguments);
    Run result;
    if (!client.waitForStarted(10000) || !client.waitForFinished(timeoutMs)) {
        client.kill();
        client.waitForFinished(5000);
        result.output = QStringLiteral("did not finish: ") + QString::fromUtf8(client.readAll());
        return result;
    }
    result.output = QString::fromUtf8(client.readAll());
    result.exitCode = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    return result;
}

} // namespace nimo::test
