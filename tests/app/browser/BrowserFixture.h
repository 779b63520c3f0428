#pragma once

#include "app/shell/Content.h"
#include "app/store/AppGroupPaths.h"
#include "app/store/LocalStore.h"
#include "app/store/RecipePersistence.h"
#include "app/store/Store.h"
#include "framework/extraction/ExtractionRunner.h"
#include "framework/model/Settings.h"
#include "platform/defaults/Defaults.h"
#include "platform/objects/Context.h"
#include "tests/support/LocalHttpServer.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <gtest/gtest.h>

namespace nimo::test {

// Fresh stores in an empty app group, the classifiers off, and the browser's remembered page
// and first-use choice cleared.
class BrowserFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
        if (const auto container = AppGroupPaths::containerURL())
            QDir(*container).removeRecursively();
        platform::Defaults::standard().set(QStringLiteral("id-1.0"), true);
        for (const char* key : {"browser.url", "browser.crashed"})
            platform::Defaults::standard().remove(QString::fromLatin1(key));
        pantry::ExtractionRunner::setShared(pantry::ExtractionRunner::make({.mlEnabled = false}));
        RecipePersistence::install();
        Content::reset();
    }

    void TearDown() override
    {
        Content::reset();
        settle();
        Store::setShared(nullptr);
        LocalStore::setShared(nullptr);
        pantry::ExtractionRunner::setShared(nullptr);
    }

    static void settle()
    {
        for (int round = 0; round < 3; ++round) {
            Store::shared().backgroundContext()->performAndWait([] {});
            LocalStore::shared().backgroundContext()->performAndWait([] {});
            QCoreApplication::processEvents();
        }
    }

    template<class T = platform::ManagedObject>
    static std::vector<std::shared_ptr<T>> all(platform::Context& context, const QString& entity)
    {
        return context.fetch<T>(platform::FetchRequest(entity)).objects;
    }

    static QByteArray recipePage(const QByteArray& title, const QByteArray& extra = {})
    {
        return "<html><head><title>" + title +
               "</title><script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
               "\"@type\":\"Recipe\",\"name\":\"" +
               title +
               "\",\"recipeIngredient\":[\"2 eggs\",\"1 cup milk\",\"100 g flour\"],"
               "\"recipeInstructions\":[\"Whisk everything.\",\"Fry thin pancakes.\"]}</script></head><body><h1>" +
               title + "</h1><p>Pancakes for a weekend.</p>" + extra + "</body></html>";
    }

    static QByteArray plainPage(const QByteArray& title, const QByteArray& body = "<p>Nothing to cook here.</p>")
    {
        return "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
    }

    void serve(const QByteArray& path, const QByteArray& html)
    {
        server.route(path, 200, "text/html; charset=utf-8", html);
    }
    QString url(const QByteArray& path) const { return QString::fromLatin1(server.url(path)); }

    LocalHttpServer server;
};

} // namespace nimo::test
