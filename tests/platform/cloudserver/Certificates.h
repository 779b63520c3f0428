#pragma once

// Certificates of the tests' own, made with the openssl program.

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

namespace nimo::test::cloudserver {

// Runs openssl in a folder; true when it succeeded.
inline bool openssl(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    const bool done = process.waitForFinished(30000) && process.exitCode() == 0;
    EXPECT_TRUE(done) << process.readAll().toStdString();
    return done;
}

// A certificate authority of the test's own ("ca.pem"), and a server certificate it signed for
// the name "nimo.test" ("server.pem", "server.key").
inline bool makeCertificates(const QString& folder)
{
    QFile names(folder + QStringLiteral("/names.ext"));
    if (!names.open(QIODevice::WriteOnly) || names.write("subjectAltName=DNS:nimo.test\n") < 0)
        return false;
    names.close();
    const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    return openssl(folder,
                   QStringList{"req", "-x509"} + key +
                       QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Test CA"}) &&
           openssl(folder, QStringList{"req"} + key +
                               QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=nimo.test"}) &&
           openssl(folder, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                            "-out", "server.pem", "-days", "2", "-extfile", "names.ext"});
}

} // namespace nimo::test::cloudserver
