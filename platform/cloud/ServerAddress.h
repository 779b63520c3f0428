#pragma once

#include "platform/result/Result.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace platform {

// A sync server's address as libpq reads it, and what it takes to reach it safely: the
// connection keywords to use as they are (nothing is left for libpq to fill in from the
// address, the environment or a service file), with TLS chosen from every host and hostaddr
// the address names, not from the look of its host part. Over TCP, this machine's loopback
// included, the password travels only under TLS with a certificate for the name (verify-full),
// unless the address itself asks for TLS without that check (sslmode=require or verify-ca), and
// always with channel binding. A server's Unix socket is reached only when the server's
// operating-system user listens on it (requirepeer: the address's own, else the socket
// folder's owner where nobody else can have made the folder, else "postgres").
struct ServerAddress {
    // Forms: "host[:port][/database]" (the database defaulting to "nimo"), a socket folder
    // ("/var/run/postgresql"), a postgresql:// address or a key/value string. Refused: what
    // does not parse, what names the login (user, password, passfile, service, options,
    // replication), an abstract socket name (@name), sockets and TCP hosts in one list and,
    // over TCP, a TLS mode that lets the password travel in clear or a channel binding other
    // than require.
    static Result<ServerAddress> parse(const QString& address);

    std::vector<std::pair<QByteArray, QByteArray>> keywords;
    // Where it leads, the same however the address is written: hosts, host addresses, ports
    // and database.
    QString destination;
};

} // namespace platform
