// A recipe exported from the File menu is saved, with the save dialog's suggestion taken as
// it comes, under one plain name with its kind's extension, whatever its title holds.
#include "app/shell/Localized.h"
#include "tests/app/shell/program/WholeProgram.h"
#include "tests/support/TempFolder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

using namespace nimo;

namespace {

class ExportNameFlow : public test::WholeProgram {
protected:
    // The desktop's documents folder, where the save dialog opens, set to the folder as the
    // desktop's own user-folders file sets it.
    static void useDocumentsFolder(const QString& folder)
    {
        QFile dirs(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dirs).path()));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        dirs.write("XDG_DOCUMENTS_DIR=\"" + folder.toUtf8() + "\"\n");
    }

    void TearDown() override
    {
        QFile::remove(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
        WholeProgram::TearDown();
    }

    // An entry of a submenu of the menu bar's menu, the submenu opened with a click on it.
    bool chooseFromSubmenu(const QString& menuTitle, const QString& submenuTitle, const QString& entry)
    {
        if (!chooseFromMenuBar(menuTitle, submenuTitle))
            return false;
        QMenu* submenu = nullptr;
        if (!test::waitFor([&] {
                submenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return submenu && submenu->isVisible() && submenu->title().remove(QLatin1Char('&')) == submenuTitle;
            }))
            return false;
        clickEntry(submenu, entry);
        settle();
        return true;
    }
};

TEST_F(ExportNameFlow, TheSuggestedNameIsSavedAsOneFileWithItsExtension)
{
    const QString title = QStringLiteral("Export <Odd> & \"Quotes\" *Bold*");
    const auto recipe = libraryRecipe(title);
    for (const auto& [round, width] : {std::pair{"wide", wide}, std::pair{"narrow", narrow}}) {
        SCOPED_TRACE(round);
        resize(width, 800);
        test::TempFolder documents;
        useDocumentsFolder(documents.path());
        openRecipe(recipe);
        ASSERT_TRUE(chooseFromSubmenu(localized::text(QStringLiteral("menu.File")),
                                      localized::text(QStringLiteral(".Export")), QStringLiteral("HTML…")));
        auto* dialog = shownWindow<QFileDialog>();
        ASSERT_TRUE(dialog) << "no save dialog came up";
        ASSERT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        ASSERT_TRUE(test::waitFor([&] { return dialog->directory() == QDir(documents.path()); }));
        const QString suggested = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        QPushButton* save = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
        ASSERT_TRUE(save && save->isEnabled()) << suggested.toStdString();
        QTest::mouseClick(save, Qt::LeftButton);
        const QString expected = QStringLiteral("Export _Odd_ & _Quotes_ _Bold_.html");
        const auto saved = [&] { return QDir(documents.path()).entryList(QDir::Files).join(u'|').toStdString(); };
        EXPECT_TRUE(test::waitFor([&] { return QFileInfo::exists(documents.file(expected)); })) << "saved: " << saved();
        EXPECT_EQ(saved(), expected.toStdString());
        EXPECT_TRUE(test::fileContents(documents.file(expected)).contains("Quotes"));
        EXPECT_TRUE(test::waitFor([] { return !shownWindow<QFileDialog>(0); })) << "the dialog closes";
    }
}

} // namespace

namespace {

// The entries of the menu, and of its Share and Export submenus, that show no symbol, by title.
QStringList withoutSymbol(const QMenu* menu)
{
    const QStringList files = {localized::text(QStringLiteral(".Share")), localized::text(QStringLiteral(".Export"))};
    QStringList bare;
    for (const QAction* each : menu->actions()) {
        if (each->isSeparator() || !each->isVisible())
            continue;
        const QString title = each->text().remove(QLatin1Char('&'));
        if (each->icon().isNull())
            bare << title;
        if (each->menu() && files.contains(title))
            bare << withoutSymbol(each->menu());
    }
    return bare;
}

} // namespace

// Share and Export show their symbols in a recipe's menu and in its row's menu, as every
// other entry there does, and so do the entries inside them.
TEST_F(ExportNameFlow, ShareAndExportShowTheirSymbolsAsEveryEntryAround)
{
    const auto recipe = libraryRecipe(QStringLiteral("Soup with symbols"), QStringLiteral("https://example.org/soup"));
    for (const int width : {wide, narrow}) {
        SCOPED_TRACE(width == wide ? "wide" : "narrow");
        resize(width, 800);
        openRecipe(recipe);
        QAbstractButton* more = recipeScreen()->menuButton();
        ASSERT_TRUE(test::waitFor([&] { return more->isVisible(); }));
        QStringList titles, bare;
        ASSERT_TRUE(withMenu([&] { QTest::mouseClick(more, Qt::LeftButton); },
                             [&](QMenu* menu) {
                                 for (const QAction* each : menu->actions())
                                     titles << each->text().remove(QLatin1Char('&'));
                                 bare = withoutSymbol(menu);
                                 menu->close();
                             }));
        EXPECT_TRUE(titles.contains(localized::text(QStringLiteral(".Share"))) &&
                    titles.contains(localized::text(QStringLiteral(".Export"))))
            << titles.join(u'|').toStdString();
        EXPECT_TRUE(bare.isEmpty()) << "without a symbol in the recipe's menu: " << bare.join(u'|').toStdString();
        if (width == narrow)
            continue;
        QWidget* rows = recipes().list()->rows()->collectionView()->viewport();
        ASSERT_TRUE(withMenu([&] { rightClick(rows, rowCentre(recipe)); },
                             [&](QMenu* menu) {
                                 bare = withoutSymbol(menu);
                                 menu->close();
                             }));
        EXPECT_TRUE(bare.isEmpty()) << "without a symbol in the row's menu: " << bare.join(u'|').toStdString();
    }
}
