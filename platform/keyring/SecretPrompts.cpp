#include "platform/keyring/SecretPrompts.h"

// GLib's headers name struct members "signals", which Qt's keywords would turn into a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <cstring>

namespace platform {

namespace {

constexpr const char* promptInterface = "org.freedesktop.Secret.Prompt";

bool named(const char* name, const char* expected)
{
    return name && std::strcmp(name, expected) == 0;
}

// Whether a "Completed" signal says the prompt was dismissed; one whose body cannot be read
// ends its prompt without an answer, as the library takes it.
bool dismissedBy(GDBusMessage* completed)
{
    GVariant* body = g_dbus_message_get_body(completed);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(bv)")))
        return true;
    gboolean dismissed = TRUE;
    g_variant_get_child(body, 0, "b", &dismissed);
    return dismissed;
}

GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data)
{
    if (!named(g_dbus_message_get_interface(message), promptInterface))
        return message;
    const auto& tell = *static_cast<std::function<void(SecretPrompts::Event)>*>(data);
    const char* member = g_dbus_message_get_member(message);
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    if (!incoming && type == G_DBUS_MESSAGE_TYPE_METHOD_CALL && named(member, "Prompt"))
        tell(SecretPrompts::Event::shown);
    else if (incoming && type == G_DBUS_MESSAGE_TYPE_SIGNAL && named(member, "Completed"))
        tell(dismissedBy(message) ? SecretPrompts::Event::dismissed : SecretPrompts::Event::answered);
    return message;
}

} // namespace

struct SecretPrompts::Watched {
    GDBusConnection* connection = nullptr;
    guint filter = 0;

    ~Watched()
    {
        g_dbus_connection_remove_filter(connection, filter);
        g_object_unref(connection);
    }
};

SecretPrompts::SecretPrompts(std::function<void(Event)> tell) : tell_(std::move(tell))
{
}

SecretPrompts::~SecretPrompts() = default;

void SecretPrompts::watch()
{
    // The shared connection, made now if the library has not made it yet; none without a bus.
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!connection)
        return;
    if (watched_ && watched_->connection == connection) {
        g_object_unref(connection);
        return;
    }
    watched_.reset();
    auto watched = std::make_unique<Watched>();
    watched->connection = connection;
    // Filters run on the connection's own thread and may still run once removed: each keeps a
    // copy of the teller of its own, freed when the connection is done with it.
    watched->filter =
        g_dbus_connection_add_filter(connection, filter, new std::function<void(Event)>(tell_),
                                     [](gpointer data) { delete static_cast<std::function<void(Event)>*>(data); });
    watched_ = std::move(watched);
}

} // namespace platform
