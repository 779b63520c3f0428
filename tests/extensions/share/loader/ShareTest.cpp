/*
 * Checks the steps between sharing something and having it saved: finding an address in a text,
 * sorting the program's arguments into pages, links and words, and saving a recipe with a delayed
 * completion. The saving test moves time forward by hand through the fixture's driver and swaps
 * the saving object that pantry::Recipe holds for the whole class, so the order of its three parts
 * matters.
 */
#include "extensions/share/Dishview.h"
#include "extensions/share/ShareArguments.h"
#include "extensions/share/ShareSaving.h"
#include "framework/model/RecipeSaving.h"
#include "tests/app/store/store/PageSource.h"
#include "tests/app/store/store/StoreFixture.h"
#include "tests/support/TempFolder.h"

#include <QFile>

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
        {"see http://a.example/1 or https://b.example/2", "https://b.example/2"},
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
        // The reason is handed over before save() returns, and the result is still true, so the
        // handler's text is the one sign of failure.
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
    // A counter, not a flag, so that a second completion for the same save would be noticed.
    int completed = 0;
    QStringList failures;
    const auto complete = [&] { ++completed; };
    const auto failed = [&](const QString& reason) { failures.append(reason); };

    ShareSaving::save(pageRecipe(QStringLiteral("soup-1"), QStringLiteral("Soup")), complete, failed);
    settle();
    EXPECT_TRUE(Store::shared().postsContextDidChangeToUserDefaults()) << "saves are recorded for the app";
    EXPECT_EQ(completed, 0) << "not at once";
    // The two steps bracket the delay: nothing at 0.9, completed by 1.1.
    driver->advance(0.9);
    EXPECT_EQ(completed, 0);
    driver->advance(0.2);
    EXPECT_EQ(completed, 1);
    EXPECT_TRUE(failures.isEmpty());

    pantry::Recipe::setSaving(std::make_shared<RefusingSaving>());
    ShareSaving::save(pageRecipe(QStringLiteral("soup-2"), QStringLiteral("Soup")), complete, failed);
    // Goes far past the delay measured above, so a completion that was merely late would be
    // counted.
    driver->advance(5);
    EXPECT_EQ(completed, 1) << "a failed save never completes the request";
    EXPECT_EQ(failures, QStringList{"The disk is full."});

    pantry::Recipe::setSaving(nullptr);
    ShareSaving::save(pageRecipe(QStringLiteral("soup-3"), QStringLiteral("Soup")), complete, failed);
    // Checked without settling or advancing, so the failure has to be reported inside the call.
    EXPECT_EQ(failures.size(), 2) << "without a store the save fails too";
    EXPECT_EQ(completed, 1);
}

TEST(ShareArguments, TellsFilesLinksAndWordsApart)
{
    TempFolder folder;
    // The space in the name makes the plain path and its encoded URL differ, which shows that the
    // item carries the encoded form.
    const QString page = folder.file(QStringLiteral("Lemon Cake.html"));
    {
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The byte e8 is è in ISO-8859-1 but is not valid UTF-8 before an "m", so "Crème" comes
        // out only if the page's charset is followed. The block closes the file, which writes it
        // out before it is parsed.
        file.write("<html><head><meta charset=\"iso-8859-1\"></head><body>Cr\xe8me</body></html>");
    }
    const QString pageUrl = QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded);

    const auto one = ShareArguments::parse({page});
    ASSERT_FALSE(one.error);
    ASSERT_EQ(one.items.size(), 1);
    EXPECT_EQ(one.items[0].kind, ShareItem::Kind::page);
    EXPECT_EQ(one.items[0].url, pageUrl);
    EXPECT_TRUE(one.items[0].html.contains(QStringLiteral("Crème"))) << "read in the encoding the page names";
    EXPECT_EQ(ShareArguments::parse({pageUrl}).items.value(0).kind, ShareItem::Kind::page);

    // Links come first, in the order given, and the words left over are joined with spaces into
    // one text item at the end: five arguments after the option become three items.
    const auto mixed = ShareArguments::parse(
        {"--add", "Try", "this", "https://site.example/soup", "tonight", "http://site.example/stew"});
    EXPECT_TRUE(mixed.add);
    ASSERT_EQ(mixed.items.size(), 3);
    EXPECT_EQ(mixed.items[0].kind, ShareItem::Kind::link);
    EXPECT_EQ(mixed.items[0].url, QStringLiteral("https://site.example/soup"));
    EXPECT_EQ(mixed.items[1].url, QStringLiteral("http://site.example/stew"));
    EXPECT_EQ(mixed.items[2].kind, ShareItem::Kind::text);
    EXPECT_EQ(mixed.items[2].text, QStringLiteral("Try this tonight"));

    EXPECT_TRUE(ShareArguments::parse({"-h"}).help);
    // An option alone counts as nothing to show, and a folder is a path that exists but cannot be
    // read as a page.
    const struct {
        QStringList arguments;
        QString error;
    } wrong[] = {
        {{}, "nothing to show"},
        {{"--add"}, "nothing to show"},
        {{"--colour", "https://a.example/"}, "unknown option --colour"},
        {{folder.path()}, "cannot read"},
    };
    for (const auto& c : wrong) {
        const auto parsed = ShareArguments::parse(c.arguments);
        ASSERT_TRUE(parsed.error) << c.arguments.join(' ').toStdString();
        EXPECT_TRUE(parsed.error->contains(c.error)) << parsed.error->toStdString();
    }
}
