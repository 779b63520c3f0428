#include "extensions/share/Dishview.h"
#include "extensions/share/ShareSaving.h"
#include "framework/model/RecipeSaving.h"
#include "tests/app/store/store/PageSource.h"
#include "tests/app/store/store/StoreFixture.h"

using namespace nimo;
using namespace nimo::test;

TEST(Dishview, TheAddressInASharedTextEndsWhereItsWordEnds)
{
    const struct {
        QString text;
        std::optional<QString> address;
    } cases[] = {
        {"https://site.example/soup", "https://site.example/soup"},
        {"http://site.example/soup", "http://site.example/soup"},
        {"https://site.example/soup so good", "https://site.example/soup"},
        {"Try this https://site.example/soup?x=1 tonight!", "https://site.example/soup?x=1"},
        {"Soup:\nhttps://site.example/soup\nfrom Ada", "https://site.example/soup"},
        {"Soup at\thttps://site.example/soup", "https://site.example/soup"},
        {"see http://site.example/soup", std::nullopt},
        {"https://a.example/1 or https://b.example/2", "https://a.example/1"},
        {"one https://a.example/1 or https://b.example/2", std::nullopt},
        {"no address here", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto url = Dishview::urlFromText(c.text);
        EXPECT_EQ(url ? std::optional<QString>(url->toString()) : std::nullopt, c.address) << c.text.toStdString();
    }
}

namespace {

// Reports every save as failed.
struct RefusingSaving : pantry::RecipeSaving {
    bool save(const std::shared_ptr<pantry::Recipe>&, SaveHandler handler) override
    {
        handler(QStringLiteral("The disk is full."));
        return true;
    }
    bool delete_(const std::shared_ptr<pantry::Recipe>&) override { return false; }
    bool wantToCook(const pantry::Recipe&) const override { return false; }
    void setWantToCook(const std::shared_ptr<pantry::Recipe>&, bool) override { }
    bool favorite(const pantry::Recipe&) const override { return false; }
    void setFavorite(const std::shared_ptr<pantry::Recipe>&, bool) override { }
};

class ShareSavingTest : public StoreFixture { };

} // namespace

TEST_F(ShareSavingTest, CompletesOnlyASaveThatWorkedAndAMomentAfterIt)
{
    int completed = 0;
    QStringList failures;
    const auto complete = [&] { ++completed; };
    const auto failed = [&](const QString& reason) { failures.append(reason); };

    ShareSaving::save(pageRecipe(QStringLiteral("soup-1"), QStringLiteral("Soup")), complete, failed);
    settle();
    EXPECT_TRUE(Store::shared().postsContextDidChangeToUserDefaults()) << "saves are recorded for the app";
    EXPECT_EQ(completed, 0) << "not at once";
    driver->advance(0.9);
    EXPECT_EQ(completed, 0);
    driver->advance(0.2);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(failures.isEmpty());

    pantry::Recipe::setSaving(std::make_shared<RefusingSaving>());
    ShareSaving::save(pageRecipe(QStringLiteral("soup-2"), QStringLiteral("Soup")), complete, failed);
    driver->advance(5);
    EXPECT_EQ(completed, 1) << "a failed save never completes the request";
    EXPECT_EQ(failures, QStringList{"The disk is full."});

    pantry::Recipe::setSaving(nullptr);
    ShareSaving::save(pageRecipe(QStringLiteral("soup-3"), QStringLiteral("Soup")), complete, failed);
    EXPECT_EQ(failures.size(), 2) << "without a store the save fails too";
    EXPECT_EQ(completed, 1);
}
