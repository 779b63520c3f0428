#pragma once

#include "platform/result/Result.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QMenu;
class QPrinter;
class QPrintPreviewWidget;
class QPushButton;

namespace pantry {
class Recipe;
}

namespace platform {
class Switch;
}

namespace nimo {

struct RecipePrintOptions;
class RecipePrintRenderer;

// The options beside the print preview: a switch for each of the five parts that can be left
// out, and the print font size. The switches change only this print's options; the font
// size is the persistent print font-size setting.
class NimoPrintOptionsView : public QWidget {
    Q_OBJECT
public:
    static const QList<int>& fontSizes(); // 10 … 16

    explicit NimoPrintOptionsView(std::shared_ptr<RecipePrintOptions> options, QWidget* parent = nullptr);

    const std::shared_ptr<RecipePrintOptions>& options() const { return opstions_; }
    // Called after every change.
    std::function<void()> changeHandler;

    platform::Switch* switchFor(const QString& title) const;
    // The Font Size row, a button across its width, and the size it shows.
    QPushButton* fontSizeButton() const { return fontSize_; }
    QLabel* fontSizeDetail() const { return fontSizeDetail_; }
    // The font-size menu as it is built now: one checkable action per size, the current one checked.
    QMenu* makeFontSizeMenu();
    void chooseFontSize(const QString& title);

private:
    void updateFontSizeTitle();

    std::shared_ptr<RecipePrintOptions> opstions_;
    QList<QPair<QString, platform::Switch*>> switches_;
    QPushButton* fontSize_;
    QLabel* fontSizeDetail_;
};

// The print panel of one recipe: the preview of its pages with the options beside it, and
// Print…, which asks for the printer in the system's print dialog.
class RecipePrintDialog : public QDialog {
    Q_OBJECT
public:
    explicit RecipePrintDialog(std::shared_ptr<const pantry::Recipe> recipe, QWidget* parent = nullptr);
    ~RecipePrintDialog() override;

    RecipePrintRenderer& renderer() const { return *renderer_; }
    NimoPrintOptionsView* optionsView() const { return options_; }
    QPrintPreviewWidget* preview() const { return preview_; }
    QPrinter& printer() const { return *printer_; }
    // The number of pages the preview shows.
    int pageCount() const;

    // Whether the panel prints this recipe: the same recipe from the same source.
    bool prints(const pantry::Recipe& recipe) const;

    // Prints to the dialog's printer as it is set up now (tests set a PDF file).
    platform::Result<int> print();
    // Asks for the printer, then prints and closes.
    void choosePrinterAndPrint();

private:
    void optionsDidChange();

    std::shared_ptr<const pantry::Recipe> recipe_;
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<RecipePrintRenderer> renderer_;
    QPrintPreviewWidget* preview_;
    NimoPrintOptionsView* options_;
};

// Lays the recipe out for the printer's paper and prints the pages of its page range; the
// number of pages printed.
platform::Result<int> printRecipe(RecipePrintRenderer& renderer, QPrinter& printer);

// Opens the print panel of a recipe over the presenter; every print starts with all parts on.
// A recipe has one panel: printing it again while its panel is open brings that one to the front.
RecipePrintDialog* print(const std::shared_ptr<const pantry::Recipe>& recipe, QWidget* presenter);

} // namespace nimo
