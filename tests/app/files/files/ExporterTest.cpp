#include "app/files/Exporter.h"
#include "app/files/File.h"
#include "platform/notifications/NotificationCenter.h"
#include "tests/app/files/files/FilesFixture.h"

#include <QMutex>

using namespace nimo;
using namespace nimo::test;

namespace {

class ExporterTest : public FilesFixture {
protected:
    std::optional<platform::Result<TemporaryFile>> exportAndWait(const Exporter::Selection& selection)
    {
        std::optional<platform::Result<TemporaryFile>> outcome;
        Exporter::export_(selection, [&](platform::Result<TemporaryFile> file) { outcome = std::move(file); });
        EXPECT_TRUE(drain([&] { return outcome.has_value(); })) << "no completion";
        return outcome;
    }

    static std::optional<platform::ObjectID> tagNamed(const QString& title)
    {
        for (const auto& tag : all<RecipeTag>(*view(), QStringLiteral("RecipeTag")))
            if (tag->title() == title)
                return tag->objectID();
        return std::nullopt;
    }
};

} // namespace

TEST(ExporterNames, FileNamesComeFromSanitisedTitles)
{
    const QString longTitle(300, QLatin1Char('a'));
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("Salt / Pepper"), QStringLiteral("Salt _ Pepper.nimorecipe")},
        {QStringLiteral(" \t\u0007\n"), QStringLiteral("Recipe.nimorecipe")},
        {std::nullopt, QStringLiteral("Recipe.nimorecipe")},
        {QStringLiteral(".hidden"), QStringLiteral("Recipe.nimorecipe")},
        {QStringLiteral("Tom\u200Bato\tSoup\r\nDeluxe"), QStringLiteral("Tom ato Soup Deluxe.nimorecipe")},
        {longTitle, QString(200, QLatin1Char('a')) + QStringLiteral(".nimorecipe")},
        {QStringLiteral("Борщ 🍲 à la maison"), QStringLiteral("Борщ 🍲 à la maison.nimorecipe")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("Recipe.nimorecipe")},
        {QStringLiteral("a/../b"), QStringLiteral("a_.._b.nimorecipe")},
    };
    for (const auto& [title, expected] : cases)
        EXPECT_EQ(Exporter::fileName(title, std::nullopt, QStringLiteral("nimorecipe")), expected)
            << expected.toStdString();

    // Names of long non-Latin titles fit a file system's 255 bytes with the entry number.
    const QString wide = Exporter::fileName(QString(200, QChar(0x9EBB)), std::nullopt, QStringLiteral("nimorecipe"));
    EXPECT_LE(wide.toUtf8().size(), 240);
    EXPECT_TRUE(wide.startsWith(QChar(0x9EBB)) && wide.endsWith(QStringLiteral(".nimorecipe")));

    // A cut never splits a character.
    const QString emoji = QString(199, QLatin1Char('a')) + QStringLiteral("🍲🍲");
    EXPECT_EQ(Exporter::sanitizedName(emoji), QString(199, QLatin1Char('a')) + QStringLiteral("🍲"));
    // Nor takes a mark from the bracket it stands on, in a script the platform walks by syllables.
    const QString thai = QString(199, QLatin1Char('a')) + QStringLiteral("]\u0E31x");
    EXPECT_EQ(Exporter::sanitizedName(thai), QString(199, QLatin1Char('a')) + QStringLiteral("]\u0E31"));
    // 76 letters of three bytes and the bracket fill the room exactly; the mark would not fit.
    const QString thaiBytes = QString(76, QChar(0x0E01)) + QStringLiteral("]\u0E31");
    EXPECT_EQ(Exporter::fileName(thaiBytes, std::nullopt, QStringLiteral("nimorecipe")),
              QString(76, QChar(0x0E01)) + QStringLiteral(".nimorecipe"));

    EXPECT_EQ(Exporter::fileNameForTag(QStringLiteral("Soups / Stews")), QStringLiteral("Soups _ Stews.nimorecipes"));
    EXPECT_EQ(Exporter::fileNameForTag(std::nullopt), QStringLiteral("Recipes.nimorecipes"));
    EXPECT_EQ(Exporter::fileNameForList(Exporter::List::favorites, std::nullopt),
              QStringLiteral("Favorites.nimorecipes"));
    EXPECT_EQ(Exporter::fileNameForList(Exporter::List::wantToCook, std::nullopt),
              QStringLiteral("Want to Cook.nimorecipes"));
    EXPECT_EQ(Exporter::fileNameForList(Exporter::List::all, std::nullopt), QStringLiteral("All Recipes.nimorecipes"));
    EXPECT_EQ(Exporter::fileNameForList(Exporter::List::category, QStringLiteral("Cakes")),
              QStringLiteral("Cakes.nimorecipes"));
}

// A suggested name is taken by the save dialog and every file system as one plain name. Before:
// quotes stayed, and the dialog read Export <Odd> & "Quotes" as a list of two names.
TEST(ExporterNames, SuggestedNamesHoldNothingThatADialogOrAFileSystemReadsSpecially)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Export <Odd> & \"Quotes\" *Bold*"), QStringLiteral("Export _Odd_ & _Quotes_ _Bold_.html")},
        {QStringLiteral("\"Soup\""), QStringLiteral("_Soup_.html")},
        {QStringLiteral("Half\\Half: Pie?"), QStringLiteral("Half_Half_ Pie_.html")},
        {QStringLiteral("A|B `c`"), QStringLiteral("A_B _c_.html")},
        {QStringLiteral("--help"), QStringLiteral("help.html")},
        {QStringLiteral("- Soup"), QStringLiteral("Soup.html")},
        {QStringLiteral("~/Soup"), QStringLiteral("_Soup.html")},
        {QStringLiteral("-.hidden"), QStringLiteral("Recipe.html")},
        {QStringLiteral("---"), QStringLiteral("Recipe.html")},
        {QStringLiteral("Bell\u0007\u001B[31mRed"), QStringLiteral("Bell [31mRed.html")},
        {QStringLiteral("Grandma's Pie - Best"), QStringLiteral("Grandma's Pie - Best.html")},
    };
    for (const auto& [title, expected] : cases) {
        const QString name = Exporter::fileName(title, std::nullopt, QStringLiteral("html"));
        EXPECT_EQ(name, expected) << title.toStdString();
    }
    EXPECT_EQ(Exporter::fileNameForTag(QStringLiteral("-\"Best\" *")), QStringLiteral("_Best_ _.nimorecipes"));
}

TEST_F(ExporterTest, ACategoryIsWrittenInChunksWithProgressAndAFileOfItsOwn)
{
    makeLibrary(1001, [](int i, RecipeObject& recipe, platform::Context&, const auto& store) {
        recipe.setString(QStringLiteral("title"),
                         i == 5 ? QStringLiteral("Salt / Pepper") : QStringLiteral("Dish %1").arg(i));
        recipe.setCategories({QStringLiteral("Big / Batch")}, store);
    });
    makeLibrary(1, [](int, RecipeObject& recipe, platform::Context&, const auto&) {
        recipe.setString(QStringLiteral("id"), QStringLiteral("outside"));
    });
    const auto tag = tagNamed(QStringLiteral("Big / Batch"));
    ASSERT_TRUE(tag);

    QMutex mutex;
    QList<int> progress;
    int finished = 0;
    QList<int> announced;
    Exporter::setProgressHandler([&](int written) {
        QMutexLocker lock(&mutex);
        progress << written;
    });
    Exporter::setFinishHandler([&] { ++finished; });
    auto observer = platform::NotificationCenter::default_().addObserver(
        Exporter::willExportNotification, nullptr,
        [&](const platform::Notification& note) { announced << note.userInfo.value(Exporter::countKey).toInt(); });

    auto outcome = exportAndWait({tag, false, false});
    Exporter::setProgressHandler(nullptr);
    ASSERT_TRUE(outcome->ok()) << outcome->error().message.toStdString();
    const TemporaryFile file = outcome->value();
    EXPECT_EQ(QFileInfo(file.path).fileName(), QStringLiteral("Big _ Batch.nimorecipes"));
    EXPECT_EQ(announced, QList<int>{1001});
    EXPECT_EQ(finished, 1);
    ASSERT_EQ(progress.size(), 1001);
    EXPECT_EQ(progress.first(), 1);
    EXPECT_EQ(progress.last(), 1001);

    const QStringList names = entryNames(file.path);
    ASSERT_EQ(names.size(), 1001);
    EXPECT_EQ(names.first(), QStringLiteral("0-Dish 0.nimorecipe"));
    EXPECT_EQ(names[5], QStringLiteral("5-Salt _ Pepper.nimorecipe"));
    EXPECT_EQ(names.last(), QStringLiteral("1000-Dish 1000.nimorecipe"));

    // Only the collection file is left, and it goes when its holder lets go.
    const QString temporary = TemporaryFolder::temporaryPath();
    EXPECT_EQ(QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    outcome.reset();
    const_cast<TemporaryFile&>(file).folder.reset();
    EXPECT_TRUE(QDir(temporary).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ExporterTest, ListsWithoutACategoryShareOneNameButNeverOneFile)
{
    makeLibrary(3, [](int i, RecipeObject& recipe, platform::Context&, const auto&) {
        recipe.setString(QStringLiteral("title"), QStringLiteral("Dish %1").arg(i));
        recipe.setFavorite(i == 1);
    });
    std::optional<platform::Result<TemporaryFile>> all, favorites;
    Exporter::export_({}, [&](platform::Result<TemporaryFile> file) { all = std::move(file); });
    Exporter::export_({std::nullopt, true, false},
                      [&](platform::Result<TemporaryFile> file) { favorites = std::move(file); });
    ASSERT_TRUE(drain([&] { return all && favorites; }));
    ASSERT_TRUE(all->ok());
    ASSERT_TRUE(favorites->ok());
    EXPECT_EQ(QFileInfo(all->value().path).fileName(), QStringLiteral("Recipes.nimorecipes"));
    EXPECT_EQ(QFileInfo(favorites->value().path).fileName(), QStringLiteral("Recipes.nimorecipes"));
    EXPECT_NE(all->value().path, favorites->value().path);
    EXPECT_EQ(entryNames(all->value().path),
              (QStringList{"0-Dish 0.nimorecipe", "1-Dish 1.nimorecipe", "2-Dish 2.nimorecipe"}));
    EXPECT_EQ(entryNames(favorites->value().path), QStringList{"0-Dish 1.nimorecipe"});
}

TEST_F(ExporterTest, NothingToExportIsReportedWithoutAnnouncingAnExport)
{
    int announced = 0;
    int finished = 0;
    Exporter::setFinishHandler([&] { ++finished; });
    auto observer = platform::NotificationCenter::default_().addObserver(
        Exporter::willExportNotification, nullptr, [&](const platform::Notification&) { ++announced; });
    const auto outcome = exportAndWait({std::nullopt, false, true});
    Exporter::setFinishHandler(nullptr);
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error().code, Exporter::NothingToExport);
    EXPECT_EQ(outcome->error().message, QStringLiteral("No recipes to export"));
    EXPECT_EQ(Exporter::nothingToExportText(), QStringLiteral("There aren't any recipes in this category."));
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(QDir(TemporaryFolder::temporaryPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ExporterTest, AFolderThatCannotBeMadeFailsTheExportWithAMessage)
{
    makeLibrary(1, [](int, RecipeObject& recipe, platform::Context&, const auto&) {
        recipe.setString(QStringLiteral("title"), QStringLiteral("Soup"));
    });
    // A file where the temporary folder should be.
    const QString blocked = write(files.file(QStringLiteral("blocked")), "a file");
    qputenv("TMPDIR", blocked.toUtf8());
    const auto outcome = exportAndWait({});
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error().code, Exporter::ExportFailed);
    EXPECT_FALSE(outcome->error().message.isEmpty());
}
