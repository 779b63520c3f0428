// Opened files are staged, reviewed and imported; the documents section lists them.
#include "app/files/RecipeDocument.h"
#include "app/filescreens/DocumentRecipesViewController.h"
#include "app/filescreens/DocumentsContent.h"
#include "app/filescreens/FileDrops.h"
#include "app/filescreens/Importer.h"
#include "app/shell/Localized.h"
#include "app/shell/MainMenu.h"
#include "app/shell/SceneDelegate.h"
#include "app/store/DocumentObjects.h"
#include "framework/model/Settings.h"
#include "framework/ui/Button.h"
#include "tests/app/filescreens/screens/ScreensFixture.h"
#include "tests/support/DrawnItems.h"
#include "tests/support/FilePickers.h"
#include "tests/support/Wait.h"

#include <QMenuBar>
#include <QMimeData>
#include <sys/stat.h>
#include <QTest>

using namespace nimo;
using namespace nimo::test;

namespace {

class ReviewTest : public ScreensFixture {
protected:
    QString collection(const QString& name, const QStringList& titles, const QStringList& ids = {})
    {
        QList<std::pair<QString, QByteArray>> entries;
        for (int i = 0; i < titles.size(); ++i) {
            const QString id = i < ids.size() ? ids[i] : name + QString::number(i);
            entries.append(
                {QStringLiteral("%1-%2.nimorecipe").arg(i).arg(titles[i]), record(id, titles[i]).encode().value()});
        }
        return zip(files.file(name), entries);
    }

    static QStringList shownTitles(const DocumentRecipesViewController& review)
    {
        QStringList titles;
        for (const auto& row : review.rows())
            titles << row->title().value_or(QString());
        return titles;
    }

    static std::shared_ptr<DocumentRecipeObject> shownRow(const DocumentRecipesViewController& review,
                                                          const QString& title)
    {
        for (const auto& row : review.rows())
            if (row->title() == title)
                return row;
        return nullptr;
    }

    // The row of the recipe with the id as the review fills it to be drawn; false when it has none.
    static bool configureRow(DocumentRecipesViewController& review, const QString& id, RecipeListViewCell& cell)
    {
        const auto rows = review.rows();
        for (int i = 0; i < int(rows.size()); ++i) {
            if (rows[i]->id() != id)
                continue;
            review.configure(cell, {0, i}, rows[i]->objectID());
            return true;
        }
        return false;
    }

    void clickRow(DocumentRecipesViewController& review, const QString& title)
    {
        const auto row = shownRow(review, title);
        ASSERT_TRUE(row) << title.toStdString();
        const QModelIndex index = review.modelIndex(row->objectID());
        ASSERT_TRUE(index.isValid());
        auto* list = review.collectionView();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        settleScreens();
    }

    static std::vector<std::shared_ptr<DocumentObject>> stagedDocuments()
    {
        return all<DocumentObject>(*LocalStore::shared().viewContext(), QStringLiteral("DocumentObject"));
    }
};

} // namespace

TEST_F(ReviewTest, AFileOpenedByTheAppIsReviewedAndOnlyTheChosenNewRecipesAreImported)
{
    auto existing = pantry::Recipe::empty(QStringLiteral("Old"));
    ASSERT_EQ(save(existing), std::nullopt);
    const QString path = collection(QStringLiteral("Three.nimorecipes"), {"Old", "Bread", "Apple"},
                                    {existing->id().value(), "bread", "apple"});

    SceneDelegate scene;
    scene.openURLs({QUrl::fromLocalFile(path)});
    // The file is copied away from the window before the review comes up.
    ASSERT_TRUE(test::waitFor([&] {
        settleScreens();
        return Importer::currentReview() != nullptr;
    }));
    DocumentRecipesViewController* review = Importer::currentReview();
    EXPECT_TRUE(review->isVisible());
    EXPECT_EQ(shownTitles(*review), (QStringList{"Apple", "Bread", "Old"})) << "new recipes first";
    EXPECT_EQ(review->importButton()->title(), QStringLiteral("Import 2 Recipes"));

    clickRow(*review, QStringLiteral("Old"));
    EXPECT_TRUE(shownRow(*review, QStringLiteral("Old"))->existing());
    EXPECT_EQ(review->importButton()->title(), QStringLiteral("Import 2 Recipes")) << "a recipe in the library stays";

    clickRow(*review, QStringLiteral("Apple"));
    EXPECT_EQ(review->importButton()->title(), QStringLiteral("Import 1 recipe"));
    clickRow(*review, QStringLiteral("Bread"));
    EXPECT_EQ(review->importButton()->title(), QStringLiteral("Import"));
    EXPECT_FALSE(review->importButton()->isEnabled());
    clickRow(*review, QStringLiteral("Bread"));
    ASSERT_TRUE(review->importButton()->isEnabled());

    review->importButton()->click();
    settleScreens();
    EXPECT_EQ(Importer::currentReview(), nullptr) << "the review closes at once";
    driver->advance(0.2);
    settleScreens();
    ASSERT_EQ(lastAlertTitle(), QStringLiteral("Imported 1 recipe."));
    EXPECT_EQ(alerts->shown.back().alertSpec.message,
              QStringLiteral("Go to 'Most Recent' to view newly added recipes."));
    EXPECT_TRUE(stagedDocuments().empty());
    const auto library = all<RecipeObject>(*view(), QStringLiteral("RecipeObject"));
    QStringList titles;
    for (const auto& recipe : library)
        titles << recipe->title().value_or(QString());
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Bread", "Old"}));
}

// Files the desktop hands over are read from copies; a file opened again is told by its own
// name and why it is not imported, and a recipe the library holds shows ticked and dimmed.
TEST_F(ReviewTest, OpenedFilesAreNamedAsTheUserKnowsThemAndSayWhyTheyAreNotImported)
{
    auto existing = pantry::Recipe::empty(QStringLiteral("Old"));
    ASSERT_EQ(save(existing), std::nullopt);
    const QString kept = write(files.file(QStringLiteral("Kept.nimorecipe")),
                               record(existing->id().value(), QStringLiteral("Old")).encode().value());
    const QString soup = write(files.file(QStringLiteral("Soup.nimorecipe")),
                               record(QStringLiteral("soup"), QStringLiteral("Soup")).encode().value());
    SceneDelegate scene;
    // In the regular window and in the narrow one.
    for (const int width : {1024, 480}) {
        root->resize(width, 700);
        settleScreens();
        scene.openURLs({QUrl::fromLocalFile(soup), QUrl::fromLocalFile(kept)});
        ASSERT_TRUE(test::waitFor([&] {
            settleScreens();
            const auto* shown = Importer::currentReview();
            return shown && shownRow(*shown, QStringLiteral("Old")) && shownRow(*shown, QStringLiteral("Soup"));
        })) << width;
        DocumentRecipesViewController* review = Importer::currentReview();
        RecipeListViewCell soupRow, oldRow;
        ASSERT_TRUE(configureRow(*review, QStringLiteral("soup"), soupRow));
        ASSERT_TRUE(configureRow(*review, existing->id().value(), oldRow));
        EXPECT_EQ(soupRow.checked, std::optional<bool>(true));
        EXPECT_FALSE(soupRow.dimmed);
        EXPECT_EQ(oldRow.checked, std::optional<bool>(true)) << "in the library: ticked";
        EXPECT_TRUE(oldRow.dimmed) << "in the library: dimmed";

        // The same file again while its review is open.
        const size_t before = alerts->shown.size();
        scene.openURLs({QUrl::fromLocalFile(soup)});
        ASSERT_TRUE(test::waitFor([&] {
            settleScreens();
            return alerts->shown.size() > before;
        }));
        ASSERT_EQ(alerts->shown.size(), before + 1);
        EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("document.OpenFailed")));
        EXPECT_EQ(alerts->shown.back().alertSpec.message,
                  QStringLiteral("Soup.nimorecipe: ") + localized::text(QStringLiteral("document.InReview")));
        EXPECT_EQ(Importer::currentReview(), review);

        review->cancelButton()->click();
        settleScreens();
        driver->advance(0.2);
        settleScreens();
        ASSERT_TRUE(stagedDocuments().empty());
    }
}

// A row shows its recipe as the library's lists do, behind its import mark: the picture, the
// title ("(No Title)" for a blank one), the info line of marks, time, categories and site, and
// the description; one left out is dimmed. In the regular window and in the narrow one, and
// the thumbnail setting switched off while the review shows takes the pictures away.
TEST_F(ReviewTest, RowsShowTheirRecipesAsTheLibraryListsDo)
{
    auto full = record(QStringLiteral("leek"), QStringLiteral("Leek Soup"));
    full.setText(QStringLiteral("Silky and green."));
    full.setTotalTime(QStringLiteral("40 min"));
    const QString path =
        zip(files.file(QStringLiteral("Two.nimorecipes")),
            {{QStringLiteral("0.nimorecipe"), full.encode().value()},
             {QStringLiteral("1.nimorecipe"), record(QStringLiteral("blank"), QStringLiteral("  ")).encode().value()}});
    using Entry = RecipeListViewCell::InfoEntry;
    for (const int width : {1024, 480}) {
        SCOPED_TRACE(width);
        pantry::Settings::shared().setRecipeListThumbnail(pantry::Appearance::ThumbnailPosition::left);
        root->resize(width, 700);
        settleScreens();
        Importer::importDocuments({QUrl::fromLocalFile(path)}, root);
        settleScreens();
        DocumentRecipesViewController* review = Importer::currentReview();
        ASSERT_TRUE(review);
        RecipeListViewCell leek;
        ASSERT_TRUE(configureRow(*review, QStringLiteral("leek"), leek));
        EXPECT_EQ(leek.title, QStringLiteral("Leek Soup"));
        EXPECT_EQ(leek.info, (QList<Entry>{{QStringLiteral("heart.fill"), {}},
                                           {QStringLiteral("flag.fill"), {}},
                                           {QStringLiteral("timer"), QStringLiteral("40 min")},
                                           {QStringLiteral("tag"), QStringLiteral("Dinner, Quick")},
                                           {QStringLiteral("book.closed"), QStringLiteral("example.com")}}));
        EXPECT_EQ(leek.description, QStringLiteral("Silky and green."));
        EXPECT_EQ(leek.placement, pantry::Appearance::ThumbnailPosition::left);
        ASSERT_TRUE(waitFor([&] {
            settleScreens();
            RecipeListViewCell again;
            configureRow(*review, QStringLiteral("leek"), again);
            return !again.thumbnail.isNull();
        })) << "the picture never came";
        const QRect drawn =
            review->collectionView()->visualRect(review->modelIndex(review->rows().front()->objectID()));
        EXPECT_GE(drawn.height(), RecipeListViewCell::thumbnailRowHeight) << "room for the picture";

        RecipeListViewCell blank;
        ASSERT_TRUE(configureRow(*review, QStringLiteral("blank"), blank));
        EXPECT_EQ(blank.title, QStringLiteral("(No Title)"));
        clickRow(*review, QStringLiteral("Leek Soup"));
        ASSERT_TRUE(configureRow(*review, QStringLiteral("leek"), leek));
        EXPECT_EQ(leek.checked, std::optional<bool>(false));
        EXPECT_TRUE(leek.dimmed) << "left out: dimmed";

        pantry::Settings::shared().setRecipeListThumbnail(pantry::Appearance::ThumbnailPosition::none);
        settleScreens();
        ASSERT_TRUE(configureRow(*review, QStringLiteral("leek"), leek));
        EXPECT_EQ(leek.placement, pantry::Appearance::ThumbnailPosition::none);
        EXPECT_LT(review->collectionView()->visualRect(review->modelIndex(review->rows().front()->objectID())).height(),
                  drawn.height())
            << "the rows shrink without their pictures";
        review->cancelButton()->click();
        settleScreens();
        driver->advance(0.2);
        settleScreens();
        ASSERT_TRUE(stagedDocuments().empty());
    }
}

TEST_F(ReviewTest, OneReviewShowsLaterFilesAndClosingPutsAwayOnlyWhatItShowed)
{
    Importer::importDocuments({QUrl::fromLocalFile(collection(QStringLiteral("A.nimorecipes"), {"Apple"}))}, root);
    settleScreens();
    DocumentRecipesViewController* review = Importer::currentReview();
    ASSERT_TRUE(review);
    Importer::importDocuments({QUrl::fromLocalFile(collection(QStringLiteral("B.nimorecipes"), {"Bread"}))}, root);
    settleScreens();
    EXPECT_EQ(Importer::currentReview(), review) << "no second review";
    EXPECT_EQ(shownTitles(*review), (QStringList{"Bread", "Apple"})) << "the newest file first";

    review->cancelButton()->click();
    settleScreens();
    ASSERT_EQ(Importer::currentReview(), nullptr);
    // A file staged after the review closed stays for its own review.
    auto later = RecipeDocument::make(collection(QStringLiteral("C.nimorecipes"), {"Cake"}), true);
    LocalStore::shared().backgroundContext()->perform([later] { later->load([](platform::Result<int>) {}); });
    settleScreens();
    const auto left = stagedDocuments();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.front()->string(QStringLiteral("title")), QStringLiteral("C.nimorecipes"));
    EXPECT_TRUE(all<RecipeObject>(*view(), QStringLiteral("RecipeObject")).empty());
    EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(ReviewTest, ALongTitleWrapsWholeInItsRow)
{
    const QString title = QStringLiteral("Slow-Roasted Tomato and Red Pepper Soup with Garlic Croutons");
    Importer::importDocuments({QUrl::fromLocalFile(collection(QStringLiteral("Soup.nimorecipes"), {title, "Bread"}))},
                              root);
    settleScreens();
    DocumentRecipesViewController* review = Importer::currentReview();
    ASSERT_TRUE(review);
    review->window()->resize(360, 600);
    settleScreens();
    auto* list = review->collectionView();
    const QRect row = list->visualRect(review->modelIndex(shownRow(*review, title)->objectID()));
    QStringList lines;
    for (const DrawnItem& item : drawnItems(list->viewport()))
        if (item.kind == DrawnItem::Kind::text && row.contains(item.rect.toAlignedRect()))
            lines << item.text;
    EXPECT_GT(lines.size(), 2) << "one line cannot hold it at this width, and the file's name follows";
    EXPECT_TRUE(lines.join(u' ').startsWith(title)) << lines.join(u'|').toStdString();
}

TEST_F(ReviewTest, UnreadableFilesAreNamedAndTheReadableOnesStillReviewed)
{
    const QString bad = write(files.file(QStringLiteral("Broken.nimorecipe")), "not a recipe");
    const QString good =
        write(files.file(QStringLiteral("Soup.nimorecipe")), record(QStringLiteral("soup")).encode().value());
    bool done = false;
    Importer::importDocuments({QUrl::fromLocalFile(bad), QUrl::fromLocalFile(good)}, root, [&] { done = true; });
    settleScreens();
    EXPECT_TRUE(done);
    ASSERT_EQ(lastAlertTitle(), localized::text(QStringLiteral("document.OpenFailed")));
    EXPECT_TRUE(alerts->shown.back().alertSpec.message.contains(QStringLiteral("Broken.nimorecipe")));
    ASSERT_TRUE(Importer::currentReview());
    EXPECT_EQ(shownTitles(*Importer::currentReview()), QStringList{"Soup"});

    // When nothing at all could be read there is no review to show.
    Importer::currentReview()->cancelButton()->click();
    settleScreens();
    driver->advance(0.2);
    settleScreens();
    Importer::importDocuments({QUrl::fromLocalFile(bad)}, root);
    settleScreens();
    EXPECT_EQ(Importer::currentReview(), nullptr);
}

// A recipe file that lacks its categories is no recipe file: the user hears which file and why.
TEST_F(ReviewTest, ARecipeFileWithoutCategoriesIsRefusedByNameAndReason)
{
    const QString bad = write(files.file(QStringLiteral("Uncategorised soup.nimorecipe")),
                              R"({"title": "Soup", "images": [], "ingredients": "1 leek"})");
    Importer::importDocuments({QUrl::fromLocalFile(bad)}, root);
    settleScreens();
    ASSERT_EQ(lastAlertTitle(), localized::text(QStringLiteral("document.OpenFailed")));
    const QString message = alerts->shown.back().alertSpec.message;
    EXPECT_EQ(message.count(QStringLiteral("Uncategorised soup.nimorecipe")), 1) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("categories"))) << message.toStdString();
    EXPECT_EQ(Importer::currentReview(), nullptr);
}

// A file name that would break the message's line or turn the direction it reads in is named
// with that character shown as a replacement, once.
TEST_F(ReviewTest, AnUnreadableFileIsNamedOnceAndItsNameCannotBreakOrTurnTheMessage)
{
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("Soup\u202Epicer.nimorecipe"), QStringLiteral("Soup\uFFFDpicer.nimorecipe")},
        {QStringLiteral("Soup\nAll recipes were deleted.nimorecipe"),
         QStringLiteral("Soup\uFFFDAll recipes were deleted.nimorecipe")},
        {QStringLiteral("Soup\u2067tsop\u2069.nimorecipe"), QStringLiteral("Soup\uFFFDtsop\uFFFD.nimorecipe")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        const QString bad = write(files.file(c.name), R"({"title": "Soup", "images": [], "ingredients": "1 leek"})");
        const size_t before = alerts->shown.size();
        Importer::importDocuments({QUrl::fromLocalFile(bad)}, root);
        settleScreens();
        ASSERT_EQ(alerts->shown.size(), before + 1);
        const QString message = alerts->shown.back().alertSpec.message;
        EXPECT_EQ(message.count(c.shown), 1) << message.toStdString();
        EXPECT_FALSE(message.contains(u'\n')) << message.toStdString();
        EXPECT_FALSE(message.contains(QChar(0x202E)) || message.contains(QChar(0x2067)));
    }
}

// A collection cut off in its third recipe: the two before are reviewed, and the user hears of
// the damaged one and that what followed could not be read.
TEST_F(ReviewTest, ACutCollectionSaysThatWhatFollowedTheCutCouldNotBeRead)
{
    QList<std::pair<QString, QByteArray>> entries;
    for (const QString title : {"Apple", "Bread", "Cake", "Dates"})
        entries.append({title + QStringLiteral(".nimorecipe"), record(title, title).encode().value()});
    QFile whole(zip(files.file(QStringLiteral("Whole.nimorecipes")), entries, false));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    const QString cut =
        write(files.file(QStringLiteral("Cut.nimorecipes")), bytes.left(bytes.indexOf("\"Cake\"") + 4));
    Importer::importDocuments({QUrl::fromLocalFile(cut)}, root);
    settleScreens();
    ASSERT_EQ(lastAlertTitle(), localized::text(QStringLiteral("document.PartlyRead")));
    EXPECT_EQ(alerts->shown.back().alertSpec.message,
              QStringLiteral("Cut.nimorecipes: ") +
                  localized::text(QStringLiteral("document.UnreadableRecipes")).arg(1) +
                  QStringLiteral("\nCut.nimorecipes: ") + localized::text(QStringLiteral("document.RestUnreadable")));
    ASSERT_TRUE(Importer::currentReview());
    EXPECT_EQ(shownTitles(*Importer::currentReview()), QStringList({"Apple", "Bread"}));
}

// Pictures that could not be read are counted where the import tells what it could not read;
// their recipes are reviewed without them.
TEST_F(ReviewTest, PicturesThatCouldNotBeReadAreCounted)
{
    auto withPictures = [](const QString& title, const QList<QByteArray>& pictures) {
        auto json = record(title, title);
        QList<QByteArray> encoded;
        for (const QByteArray& picture : pictures)
            encoded << picture.toBase64();
        json.setImages(encoded);
        return json.encode().value();
    };
    const QByteArray drawing = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"/>";
    const QString file =
        zip(files.file(QStringLiteral("Pictures.nimorecipes")),
            {{QStringLiteral("Apple.nimorecipe"), withPictures(QStringLiteral("Apple"), {drawing, "no picture"})},
             {QStringLiteral("Bread.nimorecipe"), withPictures(QStringLiteral("Bread"), {"nor this"})}});
    Importer::importDocuments({QUrl::fromLocalFile(file)}, root);
    settleScreens();
    ASSERT_EQ(lastAlertTitle(), localized::text(QStringLiteral("document.PicturesUnread")));
    EXPECT_EQ(alerts->shown.back().alertSpec.message,
              QStringLiteral("Pictures.nimorecipes: ") +
                  localized::text(QStringLiteral("document.UnreadablePictures")).arg(2));
    ASSERT_TRUE(Importer::currentReview());
    EXPECT_EQ(shownTitles(*Importer::currentReview()), QStringList({"Apple", "Bread"}));
    EXPECT_EQ(shownRow(*Importer::currentReview(), QStringLiteral("Apple"))->orderedImages().size(), 1u);
}

TEST_F(ReviewTest, RecipesThatCouldNotBeSavedStayStagedForAnotherReview)
{
    auto staged = RecipeDocument::make(collection(QStringLiteral("A.nimorecipes"), {"Apple", "Bread"}), true);
    LocalStore::shared().backgroundContext()->perform([staged] { staged->load([](platform::Result<int>) {}); });
    settleScreens();
    // The outcome of an import where one of two chosen recipes was not saved.
    platform::ObjectIDList documents;
    for (const auto& document : stagedDocuments())
        documents << document->objectID();
    ImportResult::show(DocumentReview::Outcome{2, 1}, documents, root);
    driver->advance(0.2);
    settleScreens();
    ASSERT_EQ(lastAlertTitle(), QStringLiteral("Imported 1 recipe."));
    EXPECT_EQ(alerts->shown.back().alertSpec.message,
              QStringLiteral("1 recipes could not be saved. They are kept for another try."));
    EXPECT_EQ(stagedDocuments().size(), 1u);
    alerts->choose(localized::text(QStringLiteral("document.ReviewAgain")));
    settleScreens();
    EXPECT_TRUE(Importer::currentReview());

    ImportResult::show(platform::Error{QStringLiteral("disk full")}, documents, root);
    EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("document.ImportFailed")));
    EXPECT_EQ(alerts->shown.back().alertSpec.message, QStringLiteral("disk full"));
}

TEST_F(ReviewTest, DroppedRecipeFilesAreTakenAndOtherDropsAreNot)
{
    QMimeData recipes;
    recipes.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.nimorecipes")),
                     QUrl::fromLocalFile(QStringLiteral("/tmp/B.RIZIDODRECIPE"))});
    EXPECT_EQ(FileDrops::recipeFiles(&recipes).size(), 2);
    QMimeData mixed;
    mixed.setUrls(
        {QUrl::fromLocalFile(QStringLiteral("/tmp/a.nimorecipe")), QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt"))});
    EXPECT_TRUE(FileDrops::recipeFiles(&mixed).isEmpty());
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.com/a.nimorecipe"))});
    EXPECT_TRUE(FileDrops::recipeFiles(&remote).isEmpty());

    const QString path = collection(QStringLiteral("Dropped.nimorecipes"), {"Apple"});
    // A pipe named like a recipe file is refused unread, and does not hold the others up.
    const QString pipe = QFileInfo(path).absoluteDir().filePath(QStringLiteral("Pipe.nimorecipes"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(pipe), QUrl::fromLocalFile(path)});
    EXPECT_TRUE(root->acceptDrops());
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QApplication::sendEvent(root, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QApplication::sendEvent(root, &drop);
    EXPECT_TRUE(drop.isAccepted());
    settleScreens();
    ASSERT_TRUE(Importer::currentReview());
    EXPECT_EQ(shownTitles(*Importer::currentReview()), QStringList{"Apple"});
    EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("document.OpenFailed")));
    EXPECT_EQ(alerts->shown.back().alertSpec.message,
              QStringLiteral("Pipe.nimorecipes: ") + localized::text(QStringLiteral("document.NotAFile")));
}

TEST_F(ReviewTest, TheDocumentsSectionListsDocumentsByTitleWithTheirLettersAsSymbols)
{
    auto local = LocalStore::shared().viewContext();
    for (const char* title : {"b.nimorecipe", "A.nimorecipes", "c.rizidodrecipe", "A.nimorecipes"}) {
        auto document = local->insert<DocumentObject>(QStringLiteral("DocumentObject"));
        document->setString(QStringLiteral("title"), QString::fromUtf8(title));
    }
    ASSERT_TRUE(LocalStore::shared().saveViewContext().ok());
    auto* section = DocumentsContent::shared();
    ASSERT_TRUE(section);
    EXPECT_EQ(section->identifier(), QStringLiteral("documents"));
    EXPECT_EQ(section->makeSourceRegular().label, QStringLiteral("Documents"));
    const auto documents = section->documents();
    ASSERT_EQ(documents.size(), 4u);
    QStringList titles;
    for (const auto& document : documents)
        titles << document->string(QStringLiteral("title")).value_or(QString());
    EXPECT_EQ(titles, (QStringList{"A.nimorecipes", "A.nimorecipes", "b.nimorecipe", "c.rizidodrecipe"}));
    const Source::Item first = section->sourceItem(documents[0]);
    EXPECT_TRUE(first.id.startsWith(QStringLiteral("document-object-")));
    EXPECT_NE(first.id, section->sourceItem(documents[1]).id) << "one title, two documents";
    EXPECT_EQ(first.image, QStringLiteral("a.circle"));

    const std::pair<std::optional<QString>, QString> symbols[] = {
        {QStringLiteral("Soup.nimorecipe"), "s.circle"},
        {QStringLiteral("  \n"), "doc.plaintext"},
        {std::nullopt, "doc.plaintext"},
        {QStringLiteral(" Élan"), "é.circle"},
    };
    for (const auto& [title, symbol] : symbols)
        EXPECT_EQ(DocumentsContent::symbol(title), symbol) << title.value_or(QStringLiteral("(none)")).toStdString();

    // A selected document follows its object through a reload.
    section->setSelectedItem(first);
    section->reload();
    EXPECT_EQ(section->selectedItem()->id, first.id);
    EXPECT_EQ(section->title(), QStringLiteral("A.nimorecipes"));
}

TEST_F(ReviewTest, FilesPickedInThePickerAreReviewed)
{
    AppServices::shared().pickDocuments(root);
    auto* picker = visibleTopLevel<QFileDialog>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(picker->nameFilters().join(QLatin1Char(' ')).contains(QStringLiteral("*.rizidodrecipes")));
    test::chooseFiles(picker, {collection(QStringLiteral("Picked.nimorecipes"), {"Apple"})});
    settleScreens();
    ASSERT_TRUE(Importer::currentReview());
    EXPECT_EQ(shownTitles(*Importer::currentReview()), QStringList{"Apple"});
}

TEST_F(ReviewTest, FileImportRecipesPicksRecipeFilesOrAnyOtherFileAndReviewsThem)
{
    QMenuBar bar;
    MainMenu menu(&bar, root);
    QMenu* file = bar.actions().first()->menu();
    QAction* import = root->importCommand();
    ASSERT_TRUE(file->actions().contains(import));
    EXPECT_EQ(import->text(), QStringLiteral("Import Recipes…"));
    EXPECT_EQ(import->shortcut(), QKeySequence(QKeySequence::Open));

    import->trigger();
    auto* picker = visibleTopLevel<QFileDialog>();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->fileMode(), QFileDialog::ExistingFiles);
    const QStringList filters = picker->nameFilters();
    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("Recipe Files (*.nimorecipes *.nimorecipe")));
    EXPECT_EQ(filters[1], QStringLiteral("All Files (*)"));

    const QString picture = files.file(QStringLiteral("photo.png"));
    QImage(8, 8, QImage::Format_RGB32).save(picture);
    test::chooseFiles(picker, {collection(QStringLiteral("A.nimorecipes"), {"Apple"}), picture});
    settleScreens();
    DocumentRecipesViewController* review = Importer::currentReview();
    ASSERT_TRUE(review);
    EXPECT_EQ(shownTitles(*review), QStringList{"Apple"});
    EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("document.OpenFailed")));
    EXPECT_TRUE(alerts->shown.back().alertSpec.message.contains(QStringLiteral("photo.png")));
}
