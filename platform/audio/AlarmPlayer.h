#pragma once

#include "platform/result/Result.h"

#include <QUrl>
#include <memory>

class QSoundEffect;

namespace platform {

// A short sound played over and over until it is stopped: the alarm of a timer. Main thread only.
class AlarmPlayer {
public:
    // Fails when the program has no audio output or the sound is not there; the error says which.
    static Result<std::unique_ptr<AlarmPlayer>> make(const QUrl& source);
    ~AlarmPlayer();
    AlarmPlayer(const AlarmPlayer&) = delete;
    AlarmPlayer& operator=(const AlarmPlayer&) = delete;

    static constexpr int loopForever = -1;
    void play(int loops = loopForever);
    void stop();
    bool isPlaying() const;

private:
    explicit AlarmPlayer(std::unique_ptr<QSoundEffect> effect);
    std::unique_ptr<QSoundEffect> effect_;
};

} // namespace platform
