// A recipe's and a list's ways out: the share and export menus, the desktop hand-offs, and
// list exports.
#include "app/files/Exporter.h"
#include "app/filescreens/FileSharing.h"
#include "app/filescreens/RecipeMenus.h"
#include "app/shell/Localized.h"
#include "app/shell/MainMenu.h"
#include "tests/app/filescreens/screens/ScreensFixture.h"
#include "tests/app/shell/ShellFakes.h"

#include <QClipboard>
#include <QFileInfo>
#include <QMenuBar>
#include <QMimeData>

using namespace nimo;
using namespace nimo::test;

namespace {

// The recipes section with a recipe screen the test sets.
class ScreenContent : public Content {
public:
    QString identifier() const override { return Content::Id::recipes; }
    RecipeScreen* recipeController() const override { return screen; }
    RecipeScreen* screen = nullptr;
};

class MenusTest : public ScreensFixture {
protected:
    void SetUp() override
    {
        ScreensFixture::SetUp();
        savedLauncher = FileSharing::launcher();
        savedEmail = FileSharing::canEmail();
        FileSharing::launcher() = [this](const QString& program, const QStringList& arguments) {
            launched.append({program, arguments});
            return true;
        };
        FileSharing::canEmail() = [] { return true; };
    }
    void TearDown() override
    {
        FileSharing::launcher() = savedLauncher;
        FileSharing::canEmail() = savedEmail;
        ScreensFixture::TearDown();
    }

    static QStringList actionNames(const QMenu* menu)
    {
        QStringList names;
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                names << action->objectName();
        return names;
    }
    static QAction* action(const QMenu* menu, const QString& name)
    {
        for (QAction* action : menu->actions())
            if (action->objectName() == name)
                return action;
        return nullptr;
    }
    // Chooses the file the visible save panel offers as the destination.
    static void saveTo(const QString& path)
    {
        auto* panel = visibleTopLevel<QFileDialog>();
        ASSERT_TRUE(panel) << "no save panel";
        EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
        emit panel->fileSelected(path);
        panel->close();
    }

    FileSharing::Launcher savedLauncher;
    std::function<bool()> savedEmail;
    QList<std::pair<QString, QStringList>> launched;
};

} // namespace

TEST_F(MenusTest, TheShareMenuOffersFourFilesAndAWebLinkOnlyWhenThereIsOne)
{
    const std::pair<std::optional<QString>, bool> cases[] = {
        {QStringLiteral("https://example.com/soup"), true},
        {QStringLiteral("example.com/soup"), false},
        {QStringLiteral("javascript://alert(1)"), false},
        {std::nullopt, false},
    };
    for (const auto& [link, offersLink] : cases) {
        std::unique_ptr<QMenu> share(RecipeMenus::shareMenu(soup(link), root, nullptr));
        ASSERT_TRUE(share);
        QStringList expected = {"nimorecipe", "pdf", "html", "md"};
        if (offersLink)
            expected << "link";
        EXPECT_EQ(actionNames(share.get()), expected) << link.value_or(QStringLiteral("(none)")).toStdString();
    }
    std::unique_ptr<QMenu> exported(RecipeMenus::exportMenu(soup(), root));
    EXPECT_EQ(exported->title(), QStringLiteral("Export"));
    EXPECT_EQ(actionNames(exported.get()), (QStringList{"nimorecipe", "pdf", "html", "md"}));
    QStringList titles;
    for (const QAction* entry : exported->actions())
        titles << entry->text();
    EXPECT_EQ(titles, (QStringList{"Nimo File…", "PDF…", "HTML…", "Markdown…"}));
    EXPECT_EQ(RecipeMenus::shareMenu(nullptr, root, nullptr), nullptr);
}

TEST_F(MenusTest, EveryFileIsNamedAfterTheRecipeAndOtherKindsAreRefused)
{
    auto untitled = soup();
    untitled->setTitle(std::nullopt);
    const std::tuple<std::shared_ptr<pantry::Recipe>, QString, QString> cases[] = {
        {soup(), "nimorecipe", "Soup.nimorecipe"},
        {soup(), ".pdf", "Soup.pdf"},
        {soup(), "html", "Soup.html"},
        {soup(), "md", "Soup.md"},
        {untitled, "pdf", "Recipe.pdf"},
        {soup(), "", "Soup.nimorecipe"},
    };
    for (const auto& [recipe, extension, name] : cases) {
        const auto file = RecipeMenus::makeFile(*recipe, extension);
        ASSERT_TRUE(file.ok()) << extension.toStdString();
        EXPECT_EQ(QFileInfo(file->path).fileName(), name);
        EXPECT_GT(QFileInfo(file->path).size(), 0);
    }
    const auto recipeFile = RecipeMenus::makeFile(*soup(), QStringLiteral("nimorecipe"));
    const auto back = pantry::Recipe::JSON::with(recipeFile->path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title(), QStringLiteral("Soup"));
    EXPECT_FALSE(RecipeMenus::makeFile(*soup(), QStringLiteral("exe")).ok());
}

TEST_F(MenusTest, ASharedFileIsSavedCopiedOpenedOrMailedThroughTheDesktop)
{
    auto file = RecipeMenus::makeFile(*soup(), QStringLiteral("md"));
    ASSERT_TRUE(file.ok());
    std::unique_ptr<QMenu> menu(FileSharing::fileMenu(*file, QStringLiteral("Soup"), root));
    EXPECT_EQ(actionNames(menu.get()), (QStringList{"share.SaveAs", "share.Copy", "share.Open", "share.Email"}));

    action(menu.get(), QStringLiteral("share.Open"))->trigger();
    action(menu.get(), QStringLiteral("share.Email"))->trigger();
    ASSERT_EQ(launched.size(), 2);
    EXPECT_EQ(launched[0].first, QStringLiteral("xdg-open"));
    EXPECT_EQ(launched[0].second, QStringList{file->path});
    EXPECT_EQ(launched[1].first, QStringLiteral("xdg-email"));
    EXPECT_EQ(launched[1].second, (QStringList{"--utf8", "--subject", "Soup", "--attach", file->path}));

    action(menu.get(), QStringLiteral("share.Copy"))->trigger();
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->urls(), QList<QUrl>{file->url()});
    EXPECT_TRUE(copied->text().startsWith(QStringLiteral("# Soup"))) << "a text file is copied as its text too";

    action(menu.get(), QStringLiteral("share.SaveAs"))->trigger();
    const QString destination = files.file(QStringLiteral("Saved.md"));
    saveTo(destination);
    QFile saved(destination);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("# Soup"));

    // A copy that cannot be written is told; a missing mail program takes the entry away.
    action(menu.get(), QStringLiteral("share.SaveAs"))->trigger();
    saveTo(files.file(QStringLiteral("missing/folder/Saved.md")));
    EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("share.Failed")));
    FileSharing::canEmail() = [] { return false; };
    std::unique_ptr<QMenu> noMail(FileSharing::fileMenu(*file, QStringLiteral("Soup"), root));
    EXPECT_FALSE(action(noMail.get(), QStringLiteral("share.Email")));
    FileSharing::launcher() = [](const QString&, const QStringList&) { return false; };
    action(noMail.get(), QStringLiteral("share.Open"))->trigger();
    EXPECT_EQ(lastAlertTitle(), localized::text(QStringLiteral("share.Failed")));
}

TEST_F(MenusTest, ListsAreExportedAsCollectionFilesWhereTheUserSavesThem)
{
    makeLibrary(2, [](int i, RecipeObject& recipe, platform::Context&, const auto&) {
        recipe.setString(QStringLiteral("title"), QStringLiteral("Dish %1").arg(i));
    });
    Source::Item all;
    all.id = QStringLiteral("recipes.all");
    Source::Item recent;
    recent.id = QStringLiteral("recipes.recent");
    Source::Item favorites;
    favorites.id = QStringLiteral("recipes.favorites");
    EXPECT_TRUE(RecipeMenus::canExport(all));
    EXPECT_TRUE(RecipeMenus::canExport(favorites));
    EXPECT_FALSE(RecipeMenus::canExport(recent));
    EXPECT_EQ(RecipeMenus::dragData(recent), nullptr);

    RecipeMenus::exportItem(root, all, false, nullptr);
    ASSERT_TRUE(drain([] { return visibleTopLevel<QFileDialog>() != nullptr; }));
    const QString destination = files.file(QStringLiteral("All.nimorecipes"));
    saveTo(destination);
    EXPECT_EQ(entryNames(destination).size(), 2);

    // An empty list is told, with nothing to save.
    RecipeMenus::exportItem(root, favorites, true, nullptr);
    ASSERT_TRUE(drain([this] { return !alerts->shown.empty(); }));
    EXPECT_EQ(alerts->shown.back().alertSpec.message, Exporter::nothingToExportText());
    EXPECT_EQ(visibleTopLevel<QMenu>(), nullptr);
}

TEST_F(MenusTest, FileExportOffersTheShownRecipesFilesAndSavesOne)
{
    FakeRecipeScreen screen;
    delete root;
    Content::reset();
    Content::registerSection(Content::Id::recipes, [&screen] {
        auto made = std::make_unique<ScreenContent>();
        made->screen = &screen;
        return made;
    });
    root = new RootViewController;
    root->resize(1024, 700);
    root->show();
    QMenuBar bar;
    MainMenu menu(&bar, root);
    Content::setCurrent(Content::recipes());
    QMenu* file = bar.actions().first()->menu();
    ASSERT_TRUE(file->actions().contains(menu.exportMenu()->menuAction()));

    emit file->aboutToShow();
    EXPECT_FALSE(menu.exportMenu()->menuAction()->isEnabled()) << "no recipe is shown";
    emit file->aboutToHide();
    screen.shown = soup();
    screen.editing = true;
    emit file->aboutToShow();
    EXPECT_FALSE(menu.exportMenu()->menuAction()->isEnabled()) << "a recipe being edited is not exported";
    emit file->aboutToHide();
    screen.editing = false;
    emit file->aboutToShow();
    ASSERT_TRUE(menu.exportMenu()->menuAction()->isEnabled());
    EXPECT_EQ(actionNames(menu.exportMenu()), (QStringList{"nimorecipe", "pdf", "html", "md"}));

    action(menu.exportMenu(), QStringLiteral("md"))->trigger();
    emit file->aboutToHide();
    settleScreens();
    const QString destination = files.file(QStringLiteral("Exported.md"));
    saveTo(destination);
    settleScreens();
    QFile saved(destination);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("# Soup"));
    Content::registerSection(Content::Id::recipes, nullptr);
}
