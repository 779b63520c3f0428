#include "app/filescreens/Install.h"

#include "app/files/Exporter.h"
#include "app/files/File.h"
#include "app/files/RecipeDocument.h"
#include "app/filescreens/DocumentsContent.h"
#include "app/filescreens/FileDrops.h"
#include "app/filescreens/FileSharing.h"
#include "app/filescreens/Importer.h"
#include "app/filescreens/RecipeMenus.h"
#include "app/filescreens/RecipePrinting.h"
#include "app/shell/AppServices.h"

namespace nimo {

void installFiles()
{
    Content::registerSection(Content::Id::documents, [] { return std::make_unique<DocumentsContent>(); });
    AppServices& services = AppServices::shared();
    services.removeImportLeftovers = File::Unarchiver::removeLeftovers;
    services.importDocuments = [](const QList<QUrl>& files, QWidget* presenter, std::function<void()> done) {
        Importer::importDocuments(files, presenter, std::move(done));
    };
    services.largestImport = RecipeDocument::largestReadable;
    services.pickDocuments = Importer::presentDocumentPicker;
    // The user's private recipes staged as one document, reviewed before they are copied into
    // the shared collection.
    services.reviewMyRecipes = [](QWidget* presenter) {
        if (!RecipeDocument::myRecipes())
            return false;
        Importer::presentImportedDocuments(presenter);
        return true;
    };
    services.setExportHandlers = [](std::function<void(int)> progress, std::function<void()> finish) {
        Exporter::setProgressHandler(std::move(progress));
        Exporter::setFinishHandler(std::move(finish));
    };
    services.canExport = RecipeMenus::canExport;
    services.exportItem = RecipeMenus::exportItem;
    services.dragData = RecipeMenus::dragData;
    services.printRecipe = [](const std::shared_ptr<const pantry::Recipe>& recipe, QWidget* presenter) {
        print(recipe, presenter);
    };
    services.shareRecipe = RecipeMenus::shareMenu;
    services.exportRecipe = RecipeMenus::exportMenu;
    services.exportRecipes = RecipeMenus::exportFolderMenu;
    services.shareLink = FileSharing::linkMenu;
    FileDrops::install();
}

} // namespace nimo
