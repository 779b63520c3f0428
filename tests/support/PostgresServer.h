#pragma once

// A throwaway PostgreSQL cluster for tests and benchmarks: initdb in a temporary folder, run
// as an unprivileged user when the tests run as root, listening on 127.0.0.1 and a socket in
// that folder, with the sync schema installed. Accounts are made by scripts/cloud-add-account
// and sign in with SCRAM passwords: desktops through the socket, as to a server on their own
// machine, other clients (psql, as an attacker would) over TCP; the administrator reaches it
// through the socket without a password, and keeps scripts/cloud-watch-sessions running as the
// administrator does. Header-only, so that the benchmarks can use it
// without the test support library.

#include "tests/support/Wait.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef NIMO_SOURCE_DIR
#error "NIMO_SOURCE_DIR must name the source tree (for scripts/cloud-schema.sql)"
#endif

namespace nimo::test {

class PostgresServer {
public:
    // With the sync schema of this source tree, or the one in the given file, and the server
    // settings given (name=value) beside the tests' own.
    explicit PostgresServer(const QString& schema = QStringLiteral(NIMO_SOURCE_DIR "/scripts/cloud-schema.sql"),
                            const QStringList& settings = {})
        : settings_(settings)
    {
        setUp(schema);
    }

    ~PostgresServer()
    {
        if (watcher_.state() != QProcess::NotRunning) {
            watcher_.kill();
            watcher_.waitForFinished(5000);
        }
        stop();
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool ok() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    // What a cloud account names as its server: its socket, on this machine, in a folder of the
    // temporary folder, which says nothing of who listens there: the address names the
    // server's system user.
    QString address() const
    {
        return QStringLiteral("postgresql:///nimo?host=%1&port=%2&requirepeer=%3")
            .arg(folder_.path())
            .arg(port_)
            .arg(serverUser_);
    }
    int port() const { return port_; }

    // An account as the administrator makes one, with the password on standard input.
    bool addAccount(const QString& name, const QString& password)
    {
        QProcess script;
        script.setProcessEnvironment(withServerPrograms());
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral(NIMO_SOURCE_DIR "/scripts/cloud-add-account"),
                     QStringList{name} + adminArguments(QStringLiteral("nimo")));
        script.write(password.toUtf8() + '\n');
        script.closeWriteChannel();
        const bool done = script.waitForFinished(60000);
        output_ = QString::fromUtf8(script.readAll()).trimmed();
        return done && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    }

    // Runs scripts/cloud-create-schema as the administrator; output() then holds what it said.
    bool createSchema()
    {
        QProcess script;
        script.setProcessEnvironment(withServerPrograms());
        script.setProcessChannelMode(QProcess::MergedChannels);
        script.start(QStringLiteral(NIMO_SOURCE_DIR "/scripts/cloud-create-schema"), adminArguments(QStringLiteral("nimo")));
        const bool done = script.waitForFinished(120000);
        output_ = QString::fromUtf8(script.readAll()).trimmed();
        return done && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    }

    // Stops scripts/cloud-watch-sessions and its session, as on a server set up without it.
    void stopWatcher()
    {
        watcher_.kill();
        watcher_.waitForFinished(5000);
        admin("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query LIKE 'CALL nimo.watch_sessions(%';");
    }

    // Runs SQL as the administrator; output() then holds its rows, one a line, fields split by "|".
    bool admin(const QByteArray& sql) { return psql(adminArguments(QStringLiteral("nimo")), {}, sql); }

    // Runs SQL as an account over TCP with its password, the way any client could.
    bool asAccount(const QString& name, const QString& password, const QByteArray& sql)
    {
        return psql(accountArguments(name), password, sql);
    }
    const QString& output() const { return output_; }

    // An administrator's session that stays open: SQL written to it runs as it arrives, so that
    // a test can hold a transaction, and the rows it locks, across steps of its own.
    void openAdminSession(QProcess& session) const { openSession(session, adminArguments(QStringLiteral("nimo"))); }

    // The same as an account over TCP, the way an attacker holding that login would. Errors
    // do not end it, so that it can go on after a refusal.
    void openAccountSession(QProcess& session, const QString& name, const QString& password) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PGPASSWORD"), password);
        session.setProcessEnvironment(environment);
        openSession(session, accountArguments(name), QStringLiteral("ON_ERROR_STOP=0"));
    }

    // Serves TLS from now on with a certificate (a chain) and its key (PEM files), as a server
    // on another machine would; with `authorities` (a PEM file) it asks clients for a
    // certificate of one of them, naming them all, as a server with an ssl_ca_file does.
    bool serveTls(const QString& certificate, const QString& key, const QString& authorities = {})
    {
        const QString cert = folder_.filePath(QStringLiteral("server.crt"));
        const QString secret = folder_.filePath(QStringLiteral("server.key"));
        const QString clients = authorities.isEmpty() ? QString() : folder_.filePath(QStringLiteral("clients.crt"));
        for (const QString& file : {cert, secret, folder_.filePath(QStringLiteral("clients.crt"))})
            QFile::remove(file);
        if (!QFile::copy(certificate, cert) || !QFile::copy(key, secret) ||
            (!clients.isEmpty() && !QFile::copy(authorities, clients)) ||
            !QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return fail(QStringLiteral("cannot hand the certificate to the server"));
        for (const QString& file : {cert, secret, clients})
            if (uid_ != 0 && !file.isEmpty() && ::chown(QFile::encodeName(file).constData(), uid_, gid_) != 0)
                return fail(QStringLiteral("cannot hand the certificate to the server's user"));
        if (!admin("ALTER SYSTEM SET ssl_cert_file = '" + cert.toUtf8() + "';\nALTER SYSTEM SET ssl_key_file = '" +
                   secret.toUtf8() + "';\nALTER SYSTEM SET ssl_ca_file = '" + clients.toUtf8() +
                   "';\nALTER SYSTEM SET ssl = on;\nSELECT pg_reload_conf();"))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < stepLimitMs) {
            if (admin("SELECT current_setting('ssl') || '|' || current_setting('ssl_ca_file');") &&
                output() == QStringLiteral("on|") + clients)
                return true;
            QThread::msleep(50);
        }
        return fail(QStringLiteral("the server does not serve TLS"));
    }

    bool start()
    {
        if (server_.state() != QProcess::NotRunning)
            return true;
        prepare(server_);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.setStandardOutputFile(folder_.filePath(QStringLiteral("server.log")), QIODevice::Append);
        server_.start(bin_ + QStringLiteral("/postgres"),
                      QStringList{QStringLiteral("-D"), dataFolder(), QStringLiteral("-p"), QString::number(port_),
                       QStringLiteral("-k"), folder_.path(), QStringLiteral("-c"),
                       QStringLiteral("listen_addresses=127.0.0.1"), QStringLiteral("-c"), QStringLiteral("fsync=off"),
                       QStringLiteral("-c"), QStringLiteral("synchronous_commit=off"), QStringLiteral("-c"),
                       QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
                       QStringLiteral("max_connections=200")} +
                          settingArguments());
        if (!server_.waitForStarted(stepLimitMs))
            return fail(QStringLiteral("postgres did not start"));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < stepLimitMs) {
            QProcess ready;
            ready.start(bin_ + QStringLiteral("/pg_isready"),
                        {QStringLiteral("-q"), QStringLiteral("-h"), folder_.path(), QStringLiteral("-p"),
                         QString::number(port_)});
            if (ready.waitForFinished(5000) && ready.exitCode() == 0)
                return true;
            if (server_.state() == QProcess::NotRunning)
                break;
            QThread::msleep(50);
        }
        return fail(QStringLiteral("postgres is not ready"));
    }

    // Asks for a fast shutdown from any thread; stop() then waits for it.
    void interrupt()
    {
        if (const qint64 pid = server_.processId(); pid > 0)
            ::kill(pid_t(pid), SIGINT);
    }

    // A fast shutdown: connections are cut, committed work stays.
    void stop()
    {
        if (server_.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(server_.processId()), SIGINT);
        if (!server_.waitForFinished(15000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }

private:
    bool setUp(const QString& schemaFile)
    {
        if (!folder_.isValid())
            return fail(QStringLiteral("no temporary folder"));
        bin_ = binaries();
        if (bin_.isEmpty())
            return fail(QStringLiteral("PostgreSQL is not installed (/usr/lib/postgresql/*/bin)"));
        const passwd* me = getpwuid(geteuid());
        serverUser_ = me ? QString::fromLocal8Bit(me->pw_name) : QString();
        if (geteuid() == 0) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody)
                return fail(QStringLiteral("no unprivileged user to run the server as"));
            uid_ = nobody->pw_uid;
            gid_ = nobody->pw_gid;
            serverUser_ = QString::fromLocal8Bit(nobody->pw_name);
            if (::chown(QFile::encodeName(folder_.path()).constData(), uid_, gid_) != 0)
                return fail(QStringLiteral("cannot hand the folder to the server's user"));
        }
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
        probe.close();
        QFile password(folder_.filePath(QStringLiteral("admin-password")));
        password.open(QIODevice::WriteOnly);
        password.write("admin\n");
        password.close();
        if (geteuid() == 0 && ::chown(QFile::encodeName(password.fileName()).constData(), uid_, gid_) != 0)
            return fail(QStringLiteral("cannot hand the password file to the server's user"));
        if (!runAsServerUser(bin_ + QStringLiteral("/initdb"),
                             {QStringLiteral("-D"), dataFolder(), QStringLiteral("-U"), QStringLiteral("nimo_admin"),
                              QStringLiteral("--pwfile=") + password.fileName(), QStringLiteral("--auth-local=trust"),
                              QStringLiteral("--auth-host=scram-sha-256"), QStringLiteral("--no-sync"),
                              QStringLiteral("--encoding=UTF8"), QStringLiteral("--locale=C")}))
            return fail(QStringLiteral("initdb failed: ") + output_);
        // Accounts give their passwords on the socket too; only the administrator is trusted.
        QFile access(dataFolder() + QStringLiteral("/pg_hba.conf"));
        if (!access.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            access.write("local all nimo_admin trust\n"
                         "local all all scram-sha-256\n"
                         "host all all 127.0.0.1/32 scram-sha-256\n") < 0)
            return fail(QStringLiteral("cannot write pg_hba.conf"));
        access.close();
        if (!start())
            return false;
        QFile schema(schemaFile);
        if (!psql(adminArguments(QStringLiteral("postgres")), {}, "CREATE DATABASE nimo;") ||
            !schema.open(QIODevice::ReadOnly) || !admin(schema.readAll()))
            return fail(QStringLiteral("the schema could not be installed: ") + output_);
        // It waits for the server when it stops, and for its procedure on a server made with
        // an earlier schema until that is updated.
        watcher_.setProcessEnvironment(withServerPrograms());
        watcher_.setProcessChannelMode(QProcess::MergedChannels);
        watcher_.setStandardOutputFile(QProcess::nullDevice());
        watcher_.start(QStringLiteral(NIMO_SOURCE_DIR "/scripts/cloud-watch-sessions"),
                       adminArguments(QStringLiteral("nimo")));
        return true;
    }

    // This environment, with the server's own programs first on the path.
    QProcessEnvironment withServerPrograms() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("PGPASSWORD"));
        environment.insert(QStringLiteral("PATH"), bin_ + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        return environment;
    }

    static QString binaries()
    {
        QDir root(QStringLiteral("/usr/lib/postgresql"));
        QStringList versions = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        std::sort(versions.begin(), versions.end(),
                  [](const QString& a, const QString& b) { return a.toInt() > b.toInt(); });
        for (const QString& version : versions)
            if (QFile::exists(root.filePath(version + QStringLiteral("/bin/postgres"))))
                return root.filePath(version + QStringLiteral("/bin"));
        return {};
    }

    QString dataFolder() const { return folder_.filePath(QStringLiteral("data")); }

    QStringList settingArguments() const
    {
        QStringList arguments;
        for (const QString& setting : settings_)
            arguments << QStringLiteral("-c") << setting;
        return arguments;
    }

    void prepare(QProcess& process)
    {
        if (uid_ == 0)
            return;
        const uid_t uid = uid_;
        const gid_t gid = gid_;
        process.setChildProcessModifier([uid, gid] {
            if (::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        });
    }

    bool runAsServerUser(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        prepare(process);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(folder_.path());
        process.start(program, arguments);
        const bool done = process.waitForFinished(60000);
        output_ = QString::fromUtf8(process.readAll());
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    void openSession(QProcess& session, const QStringList& connection,
                     const QString& onError = QStringLiteral("ON_ERROR_STOP=1")) const
    {
        session.setProcessChannelMode(QProcess::MergedChannels);
        session.start(bin_ + QStringLiteral("/psql"),
                      QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                                  QStringLiteral("-t"), QStringLiteral("-v"), onError, QStringLiteral("-f"),
                                  QStringLiteral("-")} +
                          connection);
    }

    QStringList accountArguments(const QString& name) const
    {
        return {QStringLiteral("-h"),   QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                QString::number(port_), QStringLiteral("-U"),        name,
                QStringLiteral("-d"),   QStringLiteral("nimo")};
    }

    QStringList adminArguments(const QString& database) const
    {
        return {QStringLiteral("-h"), folder_.path(),
                QStringLiteral("-p"), QString::number(port_),
                QStringLiteral("-U"), QStringLiteral("nimo_admin"),
                QStringLiteral("-d"), database};
    }

    bool psql(QStringList arguments, const QString& password, const QByteArray& sql)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("PGPASSWORD"));
        if (!password.isEmpty())
            environment.insert(QStringLiteral("PGPASSWORD"), password);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        arguments = QStringList{QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"),
                                QStringLiteral("-t"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                QStringLiteral("-f"), QStringLiteral("-")} +
                    arguments;
        process.start(bin_ + QStringLiteral("/psql"), arguments);
        process.write(sql);
        process.closeWriteChannel();
        // A benchmark's setting up of thousands of accounts takes minutes on a busy machine.
        const bool done = process.waitForFinished(600000);
        output_ = QString::fromUtf8(process.readAll()).trimmed();
        return done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    bool fail(const QString& message)
    {
        if (error_.isEmpty())
            error_ = message;
        return false;
    }

    QTemporaryDir folder_{QDir::tempPath() + QStringLiteral("/nimo-pg-XXXXXX")};
    QStringList settings_;
    QString bin_;
    QString serverUser_;
    QString error_;
    QString output_;
    QProcess server_;
    QProcess watcher_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    int port_ = 0;
};

} // namespace nimo::test
