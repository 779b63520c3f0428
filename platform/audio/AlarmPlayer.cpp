#include "platform/audio/AlarmPlayer.h"

#include "platform/log/Categories.h"

#include <QAudioDevice>
#include <QFile>
#include <QMediaDevices>
#include <QSoundEffect>

namespace platform {

namespace {

bool sourceExists(const QUrl& source)
{
    if (source.scheme() == QLatin1String("qrc"))
        return QFile::exists(u':' + source.path());
    return source.isLocalFile() && QFile::exists(source.toLocalFile());
}

} // namespace

Result<std::unique_ptr<AlarmPlayer>> AlarmPlayer::make(const QUrl& source)
{
    if (!sourceExists(source))
        return Error{QStringLiteral("The alarm sound %1 is missing.").arg(source.toString())};
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull())
        return Error{QStringLiteral("There is no audio output to play the alarm on.")};
    auto effect = std::make_unique<QSoundEffect>(output);
    effect->setSource(source);
    QObject::connect(effect.get(), &QSoundEffect::statusChanged, effect.get(), [effect = effect.get()] {
        if (effect->status() == QSoundEffect::Error)
            qCWarning(lcPlatform) << "The alarm sound" << effect->source() << "cannot be played.";
    });
    return std::unique_ptr<AlarmPlayer>(new AlarmPlayer(std::move(effect)));
}

AlarmPlayer::AlarmPlayer(std::unique_ptr<QSoundEffect> effect) : effect_(std::move(effect))
{
}

AlarmPlayer::~AlarmPlayer() = default;

void AlarmPlayer::play(int loops)
{
    effect_->setLoopCount(loops < 0 ? int(QSoundEffect::Infinite) : std::max(loops, 1));
    effect_->play();
}

void AlarmPlayer::stop()
{
    effect_->stop();
}

bool AlarmPlayer::isPlaying() const
{
    return effect_->isPlaying();
}

} // namespace platform
