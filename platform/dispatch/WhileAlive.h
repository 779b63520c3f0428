#pragma once

#include <QObject>
#include <QPointer>
#include <utility>

namespace platform {

// A callback that runs only while its context object lives, as QObject::connect drops a call
// to a receiver that is gone: for the answers of alerts, the commands a question holds back
// and the completions of the store, which would otherwise each check by hand that their
// screen is still there. Call it on the context's thread.
template<class F> auto whileAlive(QObject* context, F callback)
{
    return [guard = QPointer<QObject>(context), callback = std::move(callback)](auto&&... arguments) mutable {
        if (guard)
            callback(std::forward<decltype(arguments)>(arguments)...);
    };
}

} // namespace platform
