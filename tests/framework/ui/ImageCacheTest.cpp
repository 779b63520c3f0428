#include "framework/ui/ImageCache.h"
#include "platform/dispatch/DispatchDriver.h"
#include "tests/support/TestPictures.h"

#include <QSizeF>
#include <gtest/gtest.h>

using namespace pantry;

TEST(ImageCache, ThumbnailsArriveLaterOnTheMainQueue)
{
    platform::DispatchDriver driver;
    ImageCache cache;
    std::optional<Image> received;
    bool later = false;
    int calls = 0;
    cache.cache(QStringLiteral("40-A"), nimo::test::encodedPicture(300, 200, "jpeg"), QSizeF(20, 10),
                [&](auto image, bool async) {
                    received = image;
                    later = async;
                    ++calls;
                });
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(cache[QStringLiteral("40-A")]);
    driver.runPending();
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(later);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->naturalSize(), QSize(90, 60));

    cache.cache(QStringLiteral("40-B"), QByteArray("not a picture"), QSizeF(20, 10), [&](auto image, bool async) {
        received = image;
        later = async;
        ++calls;
    });
    driver.runPending();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(received);
    EXPECT_TRUE(later);
    EXPECT_FALSE(cache[QStringLiteral("40-B")]);

    cache.set(QStringLiteral("40-A"), std::nullopt);
    EXPECT_FALSE(cache[QStringLiteral("40-A")]);
}

TEST(ImageCache, HoldsAtMostAHundredThumbnails)
{
    ImageCache cache;
    for (int i = 0; i < 101; ++i)
        cache.insert(QString::number(i), Image());
    int kept = 0;
    for (int i = 0; i < 101; ++i)
        kept += cache[QString::number(i)].has_value();
    EXPECT_EQ(kept, 100);
    EXPECT_EQ(&ImageCache::thumbnails(), &ImageCache::thumbnails());
}
