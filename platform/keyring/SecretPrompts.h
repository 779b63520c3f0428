#pragma once

#include <functional>
#include <memory>

namespace platform {

// The password prompts of the desktop's Secret Service, as the keyring library meets them. The
// library talks through the process's shared session bus connection (GLib's), where a prompt
// shows as a "Prompt" call going out and ends with a "Completed" signal coming in that says
// whether the user dismissed it. The service sends that signal to the prompt's caller alone,
// so it is watched on the caller's own connection. The library's answer tells neither.
class SecretPrompts {
public:
    enum class Event { shown, answered, dismissed };

    // `tell` runs on the bus connection's own thread, and may run a last time after this is
    // gone: what it reaches must be shared with it.
    explicit SecretPrompts(std::function<void(Event)> tell);
    ~SecretPrompts();
    SecretPrompts(const SecretPrompts&) = delete;
    SecretPrompts& operator=(const SecretPrompts&) = delete;

    // Watches the connection the library would use now; call before each of its jobs, as a
    // new connection is made once a bus has gone away.
    void watch();

private:
    struct Watched;
    std::function<void(Event)> tell_;
    std::unique_ptr<Watched> watched_;
};

} // namespace platform
