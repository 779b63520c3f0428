#include "platform/vision/DocumentScanner.h"

#include "platform/dispatch/Queue.h"
#include "tests/support/SaneTestDevice.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

using platform::Vision::DocumentScanner;

namespace {

void useTestDevice(bool present)
{
    ASSERT_TRUE(nimo::test::useSaneTestDevice(present));
}

} // namespace

TEST(DocumentScanner, ScansTheFeederOfTheTestDevice)
{
    useTestDevice(true);
    const auto devices = DocumentScanner::devices();
    ASSERT_TRUE(devices.ok()) << devices.error().message.toStdString();
    ASSERT_FALSE(devices->isEmpty());
    EXPECT_TRUE(devices->first().name.startsWith(QLatin1String("test:")));

    const auto pages = DocumentScanner::scan(devices->first().name);
    ASSERT_TRUE(pages.ok()) << pages.error().message.toStdString();
    ASSERT_GE(pages->size(), 2);
    EXPECT_LE(pages->size(), DocumentScanner::maximumPages);
    for (const QImage& page : *pages) {
        // 20 by 30 mm at 300 dpi, in colour.
        EXPECT_NEAR(page.width(), 236, 2);
        EXPECT_NEAR(page.height(), 354, 2);
        EXPECT_FALSE(page.isGrayscale());
    }

    std::atomic<bool> stop = true;
    const auto stopped = DocumentScanner::scan(devices->first().name, &stop);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().code, DocumentScanner::cancelled);
}

TEST(DocumentScanner, SaysSoWhenThereIsNoScanner)
{
    useTestDevice(false);
    const auto devices = DocumentScanner::devices();
    ASSERT_FALSE(devices.ok());
    EXPECT_EQ(devices.error().code, DocumentScanner::noDevice);
    const auto pages = DocumentScanner::scan(QStringLiteral("nowhere:0"));
    ASSERT_FALSE(pages.ok());
    EXPECT_EQ(pages.error().code, DocumentScanner::noDevice);
}

TEST(DocumentScanner, WorksOffTheMainQueue)
{
    useTestDevice(true);
    std::optional<bool> found;
    DocumentScanner::async([&] {
        const bool ok = DocumentScanner::devices().ok();
        platform::Queue::main().async([&found, ok] { found = ok; });
    });
    ASSERT_TRUE(nimo::test::waitFor([&] { return found.has_value(); }));
    EXPECT_TRUE(*found);
}
