// The desktop's low-memory warning, sent on a bus of the test's own, empties the caches that
// hold pictures and tells the screens that keep their own.
#include "app/shell/AppDelegate.h"
#include "app/store/ThumbnailCache.h"
#include "framework/ui/ImageCache.h"
#include "platform/memory/MemoryMonitor.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestPictures.h"
#include "tests/support/Wait.h"

#include <QDBusMessage>
#include <gtest/gtest.h>

using namespace nimo;

namespace {

// Plays both ends of the low-memory portal: one connection to a private session bus owns the
// portal's name and sends the signal, while another feeds the monitor that the delegate listens
// to. The signal travels through a real bus daemon, so the test waits for the delegate's own
// notification before it looks at the two caches filled beforehand.
TEST(MemoryWarningTest, thePortalsWarningEmptiesTheThumbnailCaches)
{
    test::SessionBus session, system;
    ASSERT_TRUE(session.isRunning() && system.isRunning()) << "dbus-daemon did not start";
    QDBusConnection portal = session.connect();
    ASSERT_TRUE(portal.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
    platform::MemoryMonitor monitor(session.connect(), system.connect());
    AppDelegate delegate;
    delegate.listenForMemoryWarnings(monitor);
    int told = 0;
    const auto observer = platform::NotificationCenter::default_().addObserver(
        AppDelegate::didReceiveMemoryWarningNotification, nullptr, [&](const platform::Notification&) { ++told; });

    // Both caches get an entry first; without one, the checks that the entries are gone would pass
    // even if nothing had been emptied.
    const QByteArray picture = test::encodedPicture(64, 64);
    const auto image = pantry::Image::with(picture);
    ASSERT_TRUE(image);
    pantry::ImageCache::thumbnails().insert(QStringLiteral("framework"), *image);
    ASSERT_TRUE(ThumbnailCache::thumbnails().cache(QStringLiteral("store"), picture, QSizeF(32, 32)));

    QDBusMessage warning = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                      QStringLiteral("org.freedesktop.portal.MemoryMonitor"),
                                                      QStringLiteral("LowMemoryWarning"));
    // QtDBus sends a uchar as a D-Bus byte, whereas a plain 100 would go out as a 32-bit integer
    // and give the signal another signature.
    warning << QVariant::fromValue(uchar(100));
    portal.send(warning);

    ASSERT_TRUE(test::waitFor([&] { return told == 1; }));
    EXPECT_FALSE(pantry::ImageCache::thumbnails().value(QStringLiteral("framework")));
    EXPECT_FALSE(ThumbnailCache::thumbnails().value(QStringLiteral("store")));
}

} // namespace
