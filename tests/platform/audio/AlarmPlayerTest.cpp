#include "platform/audio/AlarmPlayer.h"

#include <gtest/gtest.h>

using platform::AlarmPlayer;

TEST(AlarmPlayer, AMissingSoundIsAnErrorThatSaysSo)
{
    const auto player = AlarmPlayer::make(QUrl::fromLocalFile(QStringLiteral("/nonexistent/timer.wav")));
    ASSERT_FALSE(player.ok());
    EXPECT_TRUE(player.error().message.contains(QStringLiteral("missing"))) << player.error().message.toStdString();
}

// Test machines usually have no audio output: the player then says it cannot play; where one
// exists, the alarm loops until it is stopped.
TEST(AlarmPlayer, PlaysAndStopsOrSaysItCannotPlay)
{
    auto player = AlarmPlayer::make(QUrl::fromLocalFile(QStringLiteral(NIMO_SOURCE_DIR "/resources/sounds/timer.wav")));
    if (!player.ok()) {
        EXPECT_TRUE(player.error().message.contains(QStringLiteral("audio output")))
            << player.error().message.toStdString();
        return;
    }
    (*player)->play();
    (*player)->stop();
    EXPECT_FALSE((*player)->isPlaying());
}
