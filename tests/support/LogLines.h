#pragma once

#include <QString>
#include <QtGlobal>
#include <mutex>

namespace nimo::test {

// Counts the log lines that start with a text, from any thread, while it lives.
class LogLines {
public:
    explicit LogLines(QString prefix)
    {
        std::lock_guard lock(mutex());
        prefix_ = std::move(prefix);
        count_ = 0;
        previous_ =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
                {
                    std::lock_guard lock(mutex());
                    if (message.startsWith(prefix_))
                        ++count_;
                }
                if (previous_)
                    previous_(type, context, message);
            });
    }
    ~LogLines() { qInstallMessageHandler(previous_); }

    int count() const
    {
        std::lock_guard lock(mutex());
        return count_;
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static inline QString prefix_;
    static inline int count_ = 0;
    static inline QtMessageHandler previous_ = nullptr;
};

} // namespace nimo::test
