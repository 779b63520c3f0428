#include "framework/ui/Application.h"
#include "framework/services/AppLinks.h"

#include <gtest/gtest.h>

using namespace pantry;

TEST(Application, HooksStartHarmless)
{
    EXPECT_EQ(Application::shared()(), nullptr);
    EXPECT_TRUE(Application::open(QUrl(QStringLiteral("https://example.org/"))).ok());
    EXPECT_FALSE(Storables::recipeIdFromTitle()(QStringLiteral("Soup")));
}

TEST(Application, OpensOnlyWebAndOwnLinks)
{
    QList<QUrl> opened;
    Application::opener() = [&](const QUrl& url, const pantry::Application::Opened& done) {
        opened.append(url);
        done({});
    };
    const struct {
        const char* link;
        bool allowed;
    } cases[] = {
        {"https://example.org/soup", true}, {"HTTP://example.org", true},   {"nimo://recipe/42", true},
        {"file:///etc/passwd", false},      {"javascript:alert(1)", false}, {"mailto:a@example.org", false},
        {"smb://host/share", false},        {"http:///nohost", false},      {"", false},
        {"x-scheme-handler://run", false},
    };
    for (const auto& c : cases) {
        const auto result = Application::open(QUrl(QString::fromLatin1(c.link)));
        EXPECT_EQ(result.ok(), c.allowed) << c.link;
    }
    EXPECT_EQ(opened.size(), 3);
    // The last one set is the one used.
    int second = 0;
    Application::opener() = [&](const QUrl&, const pantry::Application::Opened& done) {
        ++second;
        done({});
    };
    (void)Application::open(QUrl(QStringLiteral("nimo://groceries")));
    EXPECT_EQ(second, 1);
    EXPECT_EQ(opened.size(), 3);
    // The desktop's failure reaches the caller.
    Application::opener() = [](const QUrl&, const pantry::Application::Opened& done) {
        done(platform::Error{QStringLiteral("no browser")});
    };
    const auto failed = Application::open(QUrl(QStringLiteral("https://example.org/")));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, QStringLiteral("no browser"));
    Application::opener() = [](const QUrl&, const pantry::Application::Opened& done) { done({}); };
}
