#include "app/filescreens/RecipePrinting.h"

#include "app/files/RecipePrint.h"
#include "app/shell/Localized.h"
#include "framework/model/Recipe.h"
#include "framework/model/Settings.h"
#include "framework/ui/Alert.h"
#include "framework/viewer/RecipeViewController.h"
#include "platform/log/Categories.h"
#include "platform/ui/Placement.h"
#include "platform/ui/Switch.h"
#include "platform/ui/Symbols.h"

#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

namespace nimo {

namespace {

QLabel* printSectionHeader(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// The amounts as the window's recipe screen shows this recipe, when it shows it.
ShownAmounts shownAmounts(const pantry::Recipe& recipe, QWidget* window)
{
    if (!window)
        return {};
    for (const auto* screen : window->findChildren<pantry::RecipeViewController*>())
        if (screen->recipe() && screen->recipe()->id() == recipe.id())
            return {screen->scale(), screen->conversion()};
    return {};
}

} // namespace

const QList<int>& NimoPrintOptionsView::fontSizes()
{
    static const QList<int> sizes = {10, 11, 12, 13, 14, 15, 16};
    return sizes;
}

NimoPrintOptionsView::NimoPrintOptionsView(std::shared_ptr<RecipePrintOptions> options, QWidget* parent)
    : QWidget(parent), opstions_(std::move(options))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(printSectionHeader(localized::text(QStringLiteral(".Recipe")), this));
    for (const QString& title : RecipePrintOptions::titles()) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(title, this), 1);
        auto* toggle = new platform::Switch(this);
        toggle->setCheckable(true);
        toggle->setChecked(true);
        toggle->setAccessibleName(title);
        connect(toggle, &QAbstractButton::toggled, this, [this, title](bool on) {
            opstions_->set(on, title);
            if (changeHandler)
                changeHandler();
        });
        row->addWidget(toggle);
        layout->addLayout(row);
        switches_.append({title, toggle});
    }
    layout->addSpacing(12);
    // The whole row is the menu's button: its title, then the size and a disclosure chevron.
    fontSize_ = new QPushButton(this);
    fontSize_->setFlat(true);
    fontSize_->setAccessibleName(localized::text(QStringLiteral(".FontSize")));
    auto* sizeRow = new QHBoxLayout(fontSize_);
    sizeRow->setContentsMargins(0, 4, 0, 4);
    auto* title = new QLabel(localized::text(QStringLiteral(".FontSize")), fontSize_);
    fontSizeDetail_ = new QLabel(fontSize_);
    fontSizeDetail_->setForegroundRole(QPalette::PlaceholderText);
    auto* chevron = new QLabel(fontSize_);
    const int side = fontMetrics().height() * 3 / 4;
    chevron->setPixmap(
        platform::Symbols::pixmap(isRightToLeft() ? QStringLiteral("chevron.left") : QStringLiteral("chevron.right"),
                                  side, palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    for (QLabel* label : {title, fontSizeDetail_, chevron}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        sizeRow->addWidget(label, label == title ? 1 : 0);
    }
    connect(fontSize_, &QPushButton::clicked, this, [this] {
        QMenu* menu = makeFontSizeMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        const QPoint below(isRightToLeft() ? fontSize_->width() : 0, fontSize_->height());
        menu->popup(fontSize_->mapToGlobal(below));
    });
    layout->addWidget(fontSize_);
    layout->addStretch(1);
    updateFontSizeTitle();
}

platform::Switch* NimoPrintOptionsView::switchFor(const QString& title) const
{
    for (const auto& [name, toggle] : switches_)
        if (name == title)
            return toggle;
    return nullptr;
}

void NimoPrintOptionsView::updateFontSizeTitle()
{
    fontSizeDetail_->setText(QString::number(int(pantry::Settings::shared().printFontSize())));
}

QMenu* NimoPrintOptionsView::makeFontSizeMenu()
{
    auto* menu = new QMenu(this);
    auto* group = new QActionGroup(menu);
    const int current = int(pantry::Settings::shared().printFontSize());
    for (int size : fontSizes()) {
        QAction* action = menu->addAction(QString::number(size));
        action->setCheckable(true);
        action->setChecked(size == current);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, title = action->text()] { chooseFontSize(title); });
    }
    return menu;
}

void NimoPrintOptionsView::chooseFontSize(const QString& title)
{
    bool isNumber = false;
    const double size = title.toDouble(&isNumber);
    pantry::Settings::shared().setPrintFontSize(isNumber ? size : 12);
    updateFontSizeTitle();
    if (changeHandler)
        changeHandler();
}

platform::Result<int> printRecipe(RecipePrintRenderer& renderer, QPrinter& printer)
{
    // The columns are laid out in points, as for a PDF of the recipe, and drawn scaled to the
    // printer's resolution: laid out for the printer itself, glyphs would snap to its grid.
    QBuffer unused;
    unused.open(QIODevice::WriteOnly);
    QPdfWriter points(&unused);
    points.setResolution(72);
    printer.setFullPage(true);
    renderer.setPaperSize(printer.pageLayout().fullRect(QPageLayout::Point).size());
    renderer.optionsDidChange();
    const int pages = renderer.numberOfPages(&points);
    const int first = printer.fromPage() > 0 ? printer.fromPage() - 1 : 0;
    const int last = printer.toPage() > 0 ? std::min(printer.toPage(), pages) - 1 : pages - 1;
    QPainter painter;
    if (!painter.begin(&printer))
        return platform::Error{localized::text(QStringLiteral("print.NotStarted"))};
    const double scale = printer.resolution() / 72.0;
    painter.scale(scale, scale);
    int printed = 0;
    for (int page = first; page <= last; ++page) {
        if (page > first && !printer.newPage())
            return platform::Error{localized::formatted(QStringLiteral("print.PageRefused"), page + 1)};
        renderer.drawPage(painter, page);
        ++printed;
    }
    if (!painter.end())
        return platform::Error{localized::text(QStringLiteral("print.NotFinished"))};
    return printed;
}

RecipePrintDialog::RecipePrintDialog(std::shared_ptr<const pantry::Recipe> recipe, QWidget* parent)
    : QDialog(parent), recipe_(recipe), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setWindowTitle(localized::text(QStringLiteral(".Print")));
    if (recipe && recipe->title())
        printer_->setDocName(*recipe->title());
    printer_->setPageSize(RecipePrintRenderer::defaultPaperSize());
    const ShownAmounts shown = recipe ? shownAmounts(*recipe, parent) : ShownAmounts();
    renderer_ = std::make_unique<RecipePrintRenderer>(std::move(recipe));
    renderer_->shown = shown;
    auto options = std::make_shared<RecipePrintOptions>();
    options->isDefault = false;
    renderer_->options = options;

    preview_ = new QPrintPreviewWidget(printer_.get(), this);
    preview_->setZoomMode(QPrintPreviewWidget::FitToWidth);
    connect(preview_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* printer) {
        if (auto printed = printRecipe(*renderer_, *printer); !printed)
            qCWarning(lcApp) << "The print preview could not be drawn:" << printed.error().message;
    });
    options_ = new NimoPrintOptionsView(options, this);
    options_->setMinimumWidth(180);
    options_->setMaximumWidth(260);
    options_->changeHandler = [this] { optionsDidChange(); };

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(localized::text(QStringLiteral(".Cancel")), QDialogButtonBox::RejectRole);
    QPushButton* print =
        buttons->addButton(localized::withEllipsis(QStringLiteral(".Print")), QDialogButtonBox::AcceptRole);
    print->setDefault(true);
    print->setObjectName(QStringLiteral("print"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(print, &QPushButton::clicked, this, &RecipePrintDialog::choosePrinterAndPrint);

    auto* side = new QVBoxLayout;
    side->addWidget(options_, 1);
    side->addWidget(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(preview_, 1);
    layout->addLayout(side);
    resize(900, 640);
}

RecipePrintDialog::~RecipePrintDialog() = default;

bool RecipePrintDialog::prints(const pantry::Recipe& recipe) const
{
    return recipe_ && recipe_->store()->equal(*recipe.store());
}

int RecipePrintDialog::pageCount() const
{
    return preview_->pageCount();
}

void RecipePrintDialog::optionsDidChange()
{
    renderer_->optionsDidChange();
    preview_->updatePreview();
}

platform::Result<int> RecipePrintDialog::print()
{
    return printRecipe(*renderer_, *printer_);
}

void RecipePrintDialog::choosePrinterAndPrint()
{
    auto* dialog = new QPrintDialog(printer_.get(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QAbstractPrintDialog::PrintToFile);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange);
    connect(dialog, &QDialog::accepted, this, [this] {
        if (auto printed = print(); !printed) {
            qCWarning(lcApp) << "A recipe could not be printed:" << printed.error().message;
            pantry::Alert::inform(parentWidget(), localized::text(QStringLiteral("print.Failed")),
                                  printed.error().message, localized::text(QStringLiteral(".OK")));
        }
        accept();
    });
    dialog->open();
}

RecipePrintDialog* print(const std::shared_ptr<const pantry::Recipe>& recipe, QWidget* presenter)
{
    if (!recipe)
        return nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* open = qobject_cast<RecipePrintDialog*>(window); open && open->isVisible() && open->prints(*recipe)) {
            open->raise();
            open->activateWindow();
            return open;
        }
    auto* dialog = new RecipePrintDialog(recipe, presenter ? presenter->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (presenter)
        platform::Placement::placeSheet(dialog, presenter, dialog->size());
    dialog->open();
    return dialog;
}

} // namespace nimo
