#pragma once

#include "app/store/AppGroupPaths.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "framework/model/Recipe.h"
#include "framework/model/SharedDefaults.h"
#include "platform/defaults/Defaults.h"
#include "platform/dispatch/DispatchDriver.h"
#include "platform/objects/Context.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

namespace nimo::test {

// A fresh pair of stores in an empty app group for every test, with queued main-queue
// work run only when the test says so.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
        if (const auto container = AppGroupPaths::containerURL())
            QDir(*container).removeRecursively();
        auto& defaults = pantry::NSUserDefaults::nimo();
        for (const char* key : {"sync.icloud", "sync.icloud.container", "ext.save"})
            defaults.remove(QString::fromLatin1(key));
        // The one-time id migration has its own tests; elsewhere it would rewrite test ids.
        platform::Defaults::standard().set(QStringLiteral("id-1.0"), true);
        driver = std::make_unique<platform::DispatchDriver>();
        RecipePersistence::install();
    }

    void TearDown() override
    {
        settle();
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
        driver->runPending();
        driver.reset();
    }

public:
    // Lets the background contexts finish and runs what they queued on the main queue.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            Store::shared().backgroundContext()->performAndWait([] {});
            LocalStore::shared().backgroundContext()->performAndWait([] {});
            driver->runPending();
        }
    }

    static std::shared_ptr<platform::Context> view() { return Store::shared().viewContext(); }

    template<class T> static std::vector<std::shared_ptr<T>> all(platform::Context& context, const QString& entity)
    {
        return context.fetch<T>(platform::FetchRequest(entity)).objects;
    }

    static pantry::Image picture(QColor color, int width = 8, int height = 6)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(color);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return *pantry::Image::with(bytes);
    }

    // Saves through the app's saving hook and waits for the answer.
    std::optional<QString> save(const std::shared_ptr<pantry::Recipe>& recipe)
    {
        std::optional<std::optional<QString>> outcome;
        EXPECT_TRUE(
            pantry::Recipe::saving()->save(recipe, [&](const std::optional<QString>& error) { outcome = error; }));
        settle();
        EXPECT_TRUE(outcome.has_value()) << "the handler was not called";
        return outcome.value_or(QStringLiteral("no answer"));
    }

    std::unique_ptr<platform::DispatchDriver> driver;
};

} // namespace nimo::test
