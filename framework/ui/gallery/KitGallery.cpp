// The shared kit's widgets as `make screens` draws them.
#include "screens/Gallery.h"

#include "framework/ui/Alert.h"
#include "framework/ui/Button.h"
#include "framework/ui/Controls.h"
#include "framework/ui/FloatingToolbar.h"
#include "framework/ui/ImageScan.h"
#include "framework/ui/ImagesView.h"
#include "framework/ui/ListViewController.h"
#include "framework/ui/MessageViews.h"
#include "framework/ui/NavigationController.h"
#include "framework/ui/SearchController.h"
#include "framework/ui/SegmentedControl.h"
#include "framework/ui/TokenField.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/SplitView.h"
#include "platform/ui/TabBarView.h"

#include <QBuffer>
#include <QFrame>
#include <QGridLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

using namespace pantry;

namespace {

// A picture of food-like colours, so strips look like strips.
Image sample(int width, int height, QColor from, QColor to)
{
    // The pixels start uninitialised, and the gradient fill below covers them all before anything
    // else is drawn.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, width, height);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.setPen(Qt::NoPen);
    // For a 1200 by 900 picture the centre is (600, 495) and the radii are 360 and 270, a pale
    // plate slightly below the middle.
    painter.drawEllipse(QPointF(width * 0.5, height * 0.55), width * 0.3, height * 0.3);
    // Painting has to be finished before the image is read by the writer below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture goes through JPEG because Image::with() is given encoded bytes, not pixels.
    QImageWriter(&buffer, "jpeg").write(image);
    return *Image::with(bytes);
}

QList<Image> samples()
{
    // One landscape picture of 4:3, one square and one portrait of 4:5, so the strip has to lay
    // out different proportions side by side.
    return {sample(1200, 900, QColor(196, 92, 60), QColor(240, 190, 90)),
            sample(900, 900, QColor(80, 140, 70), QColor(200, 220, 120)),
            sample(800, 1000, QColor(120, 70, 50), QColor(220, 160, 120))};
}

// A plain screen background with widgets stacked in the middle.
class Panel : public ViewControllerBase {
public:
    // Created as a member initialiser, after the widget base exists and before the constructor
    // body uses it. It is public because the registrations add their widgets to it directly.
    QVBoxLayout* column = new QVBoxLayout(this);
    Panel()
    {
        // These are the layout's margins. They come on top of the widget's own contents margins,
        // where setAdditionalBottomInset() puts the keyboard inset.
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(18);
        // Loading here sets up the navigation item before a navigation controller receives the
        // panel. The later showEvent() finds the panel loaded and goes straight on to appearing.
        loadViewIfNeeded();
    }
    void row(const QList<QWidget*>& widgets)
    {
        auto* line = new QHBoxLayout;
        line->setSpacing(14);
        for (QWidget* widget : widgets)
            line->addWidget(widget, 0, Qt::AlignVCenter);
        // The stretch takes the spare width, so the widgets stay together at the left instead of
        // spreading over the row.
        line->addStretch();
        column->addLayout(line);
    }
};

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(Font::preferredFont(TextStyle::footnote, FontWeight::semibold));
    // A copy of the label's palette is changed and set back, so the roles other than WindowText
    // keep their colours. The text colour is resolved once, here.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Color::secondaryText().resolved());
    label->setPalette(palette);
    return label;
}

// The registrations are namespace-scope objects, set up during static initialisation, when no
// QApplication exists for widgets to use. Widgets are therefore built inside the lambda, when it
// is called for a screen.
const nimo::screens::Registration buttons("kit-buttons", [](QSize) -> QWidget* {
    auto* panel = new Panel;
    panel->column->addWidget(caption("Full-screen buttons", panel));
    auto* close = FullScreenButton::closeButton(panel);
    auto* titled = new FullScreenButton(panel);
    titled->setImageName("chevron.left");
    titled->setText("Recipes");
    auto* disabled = new FullScreenButton(panel);
    disabled->setImageName("ellipsis");
    disabled->setEnabled(false);
    // The size is fixed after the images and texts are set, because the hint depends on them;
    // taken earlier it would measure empty buttons. The other button rows keep the same order.
    for (auto* b : {close, titled, disabled})
        b->setFixedSize(b->sizeHint());
    panel->row({close, titled, disabled});
    panel->column->addWidget(caption("Prominent buttons", panel));
    auto* small = ProminentButton::small(panel);
    small->setTitle(QString("Cook"));
    auto* normal = ProminentButton::default_(panel);
    normal->setTitle(QString("Add to groceries"));
    auto* large = ProminentButton::large(panel);
    large->setTitle(QString("Save"));
    for (auto* b : {small, normal, large})
        b->setFixedSize(b->sizeHint());
    panel->row({small, normal, large});
    panel->column->addWidget(caption("Bar buttons", panel));
    auto* plain = BarButtonItem::make("Edit", BarButtonItem::ButtonType::standard, {}, panel);
    auto* cancel = BarButtonItem::make("Cancel", BarButtonItem::ButtonType::cancel, {}, panel);
    auto* save = BarButtonItem::make("Save", BarButtonItem::ButtonType::save, {}, panel);
    // A second Save button, so the disabled look stands beside the enabled one.
    auto* saveOff = BarButtonItem::make("Save", BarButtonItem::ButtonType::save, {}, panel);
    saveOff->setEnabled(false);
    for (auto* b : {plain, cancel, save, saveOff})
        b->setFixedSize(b->sizeHint());
    panel->row({plain, cancel, save, saveOff});
    panel->column->addWidget(caption("Symbol buttons", panel));
    // Typed as QWidget pointers because row() takes such a list, and a list of Button pointers
    // does not convert to it.
    QList<QWidget*> symbols;
    for (const char* name :
         {"plus", "square.and.arrow.up", "trash", "star.fill", "gearshape.fill", "magnifyingglass"}) {
        auto* button = new Button(panel);
        button->setImageName(name);
        button->setFixedSize(36, 36);
        symbols.append(button);
    }
    panel->row(symbols);
    panel->column->addStretch();
    return panel;
});

// Sections and items are plain strings, so the title shown in a row is also the value selectItem()
// is given. A title passed there must match an appended one exactly, letter case included.
class RecipeList : public ListViewController<QString, QString> {
public:
    // Read whenever a cell is configured, so it is set before fill(), as the kit-layout screen
    // does.
    bool withSymbols = true;
    void configure(ListViewCell& cell, const IndexPath& path, const QString& item) override
    {
        // The base sets up the cell first; the content assigned at the end then replaces whatever
        // content the base gave it.
        ListViewController::configure(cell, path, item);
        ListContentConfiguration content;
        content.text = item;
        // Follows the section's position, not its name: section 0 is Favourites and gets the
        // dinner line, and the other section gets the baking line. Reordering the sections in
        // fill() would swap these texts.
        content.secondaryText =
            path.section == 0 ? QStringLiteral("Dinner · 45 min") : QStringLiteral("Baking · 2 h 10 min");
        content.textFont = Font::cellTitleFont();
        // Rows alternate by their index in the section: item 0 gets the star, item 1 the book,
        // item 2 the star again.
        if (withSymbols)
            content.symbol = path.item % 2 ? QStringLiteral("book") : QStringLiteral("star.fill");
        cell.contentConfiguration = content;
    }
    HeaderMode headerMode() const override { return HeaderMode::supplementary; }
    QString headerTitle(const QString& section) const override { return section; }
    void fill()
    {
        Snapshot<QString, QString> snapshot;
        snapshot.appendSections({"Favourites", "Want to Cook"});
        // The third title is long on purpose, to show how a row treats text wider than itself.
        snapshot.appendItems({"Tomato soup", "Lemon risotto", "Green curry with a very long title that does not fit"},
                             QString("Favourites"));
        snapshot.appendItems({"Sourdough bread", "Apple pie", "Cinnamon rolls", "Focaccia"}, QString("Want to Cook"));
        apply(snapshot, false);
        loadViewIfNeeded();
        // The selection comes last, since the row has to be in the applied snapshot before it can
        // be selected.
        selectItem("Lemon risotto");
    }
};

const nimo::screens::Registration list("kit-list", [](QSize) -> QWidget* {
    auto* recipes = new RecipeList;
    recipes->setWindowTitle("Recipes");
    recipes->fill();
    // The window title is set before the list is wrapped, so the controller receives a screen that
    // already has its title and rows.
    return new NavigationController(recipes);
});

const nimo::screens::Registration listEditing("kit-list-editing", [](QSize) -> QWidget* {
    auto* recipes = new RecipeList;
    recipes->fill();
    // Editing is turned on before the two selections below, which take one row from each section.
    // fill() has already selected Lemon risotto by then. The list is returned without a navigation
    // controller, so no bar is built for it here.
    recipes->setEditing(true);
    recipes->selectItem("Tomato soup");
    recipes->selectItem("Apple pie");
    return recipes;
});

const nimo::screens::Registration navigation("kit-navigation", [](QSize) -> QWidget* {
    auto* root = new Panel;
    root->setWindowTitle("Recipes");
    auto* detail = new Panel;
    detail->setWindowTitle("Tomato Soup");
    auto* message = new MessageView(detail);
    message->setImageName(QString("book"));
    message->setTitle(QString("No Notes"));
    message->setText(QString("Add notes while you cook."));
    message->setMinimumHeight(200);
    detail->column->addWidget(message);
    // Assigned before the push, so both items are in place when the detail screen reaches the bar.
    // The item holds them as QPointers, which turn null if the buttons are deleted.
    detail->navigationItem().trailingItems = {
        BarButtonItem::make("Save", BarButtonItem::ButtonType::save, {}, detail),
        BarButtonItem::make("Cancel", BarButtonItem::ButtonType::cancel, {}, detail)};
    auto* controller = new NavigationController(root);
    // Pushing over a root screen gives the bar a screen to go back to, so the back button's look
    // can be seen too.
    controller->pushViewController(detail, false);
    return controller;
});

// Builds a new list and controller at each call, as a widget can have one parent only. Both the
// split and the tab form of kit-layout use it.
QWidget* sidebar()
{
    auto* list = new RecipeList;
    list->setWindowTitle("Nimo");
    list->fill();
    return new NavigationController(list);
}

const nimo::screens::Registration layout("kit-layout", [](QSize window) -> QWidget* {
    // The same limit as in inWindow(): a window 700 wide gets the three-column split, one 699 wide
    // gets the tabs.
    if (window.width() >= 700) {
        auto* split = new platform::SplitView;
        split->setWidget(platform::SplitView::Column::sidebar, sidebar());
        auto* list = new RecipeList;
        // Cleared before fill(), so the middle column shows rows without symbols, unlike the
        // sidebar next to it.
        list->withSymbols = false;
        list->setWindowTitle("Favourites");
        list->fill();
        split->setWidget(platform::SplitView::Column::supplementary, new NavigationController(list));
        auto* recipe = new Panel;
        recipe->setWindowTitle("Lemon Risotto");
        split->setWidget(platform::SplitView::Column::secondary, new NavigationController(recipe));
        split->setPreferredWidths(240, 300);
        return split;
    }
    auto* tabs = new platform::TabBarView;
    tabs->addTab("book", "Recipes", sidebar());
    auto* plan = new Panel;
    plan->setWindowTitle("Plan");
    tabs->addTab("calendar", "Plan", new NavigationController(plan));
    auto* groceries = new Panel;
    groceries->setWindowTitle("Groceries");
    tabs->addTab("cart", "Groceries", new NavigationController(groceries));
    tabs->setColors(Color::secondaryBackground().resolved(), Color::tint().resolved(),
                    Color::secondaryText().resolved(), Color::separator().resolved());
    tabs->setTitleFont(Font::systemFont(11, FontWeight::bold, UIFontDescriptorSystemDesign::rounded));
    // The leading spaces are part of the text and indent the title from the bar's left edge.
    auto* bar = new QLabel("  Lemon Risotto");
    bar->setFont(Font::preferredFont(TextStyle::headline, FontWeight::bold, Font::nimo()));
    QPalette palette = bar->palette();
    palette.setColor(QPalette::WindowText, Color::sheetBarTitle().resolved());
    bar->setPalette(palette);
    tabs->sheet()->setBar(bar);
    tabs->sheet()->setBarColor(Color::sheetBarTint().resolved());
    tabs->sheet()->setContent(new Panel);
    // The sheet is shown after its bar, colour and content are set, so it does not come up empty.
    tabs->setSheetShown(true);
    return tabs;
});

QWidget* stripColumn(bool editing)
{
    auto* column = new ColumnStackView;
    auto* strip = new ImagesView;
    column->stackView()->addArrangedSubview(strip);
    auto* title = new Label;
    title->setText("Lemon Risotto");
    title->setFont(Font::preferredFont(TextStyle::title1, FontWeight::bold, Font::nimo()));
    title->setContentsMargins(16, 12, 16, 4);
    column->stackView()->addArrangedSubview(title);
    auto* line = new LineView(LineView::Orientation::horizontal);
    line->golden = true;
    column->stackView()->addArrangedSubview(line);
    auto* body = new Label;
    body->setText("Creamy rice with lemon zest, parmesan and butter. Stir often and add the stock a ladle at a time.");
    body->setContentsMargins(16, 8, 16, 8);
    column->stackView()->addArrangedSubview(body);
    // Takes the height left below the text, so the strip, title, line and body stay packed at the
    // top.
    column->stackView()->boxLayout()->addStretch();
    // The pictures are set before the editing state, for both the plain and the editing form of
    // the strip.
    strip->setImages(samples());
    strip->setEditing(editing);
    return column;
}

// In the regular layout the recipe column is a column of a wider window.
QWidget* inWindow(QWidget* column, QSize window)
{
    // A narrow window is filled by the column itself. In a wider one the column is 440 wide and
    // centred: a window 1000 wide leaves 280 on each side.
    if (window.width() < 700)
        return column;
    auto* panel = new Panel;
    column->setFixedWidth(440);
    // The stretch of 1 gives the column the panel's height, while the horizontal alignment keeps
    // it from being placed at the left.
    panel->column->addWidget(column, 1, Qt::AlignHCenter);
    return panel;
}

const nimo::screens::Registration strip("kit-image-strip",
                                        [](QSize window) { return inWindow(stripColumn(false), window); });
const nimo::screens::Registration stripEditing("kit-image-strip-editing",
                                               [](QSize window) { return inWindow(stripColumn(true), window); });

// The sheet over the window while a scan for the editing strip runs.
const nimo::screens::Registration scanning("kit-image-scan", [](QSize window) -> QWidget* {
    auto* over = new QWidget;
    auto* layers = new QGridLayout(over);
    layers->setContentsMargins(0, 0, 0, 0);
    // The column and the framed sheet share cell (0, 0), so they overlap. The one added later lies
    // on top, which makes the order of the two addWidget() calls matter.
    layers->addWidget(inWindow(stripColumn(true), window), 0, 0);
    // The sheet's own window, as the desktop frames it.
    auto* frame = new QFrame;
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setAutoFillBackground(true);
    auto* framed = new QVBoxLayout(frame);
    framed->setContentsMargins(1, 1, 1, 1);
    QDialog* sheet = ImageScan::makeSheet();
    // Without the dialog window type the sheet is an ordinary child that the layout can place and
    // the picture can include; as a dialog it would open as a separate window.
    sheet->setWindowFlags(Qt::Widget);
    // Keeps the size makeSheet() gave it, which the layout could otherwise change.
    sheet->setFixedSize(sheet->size());
    framed->addWidget(sheet);
    // Centring also keeps the frame at its own size; without an alignment it would stretch over
    // the whole cell and hide the column.
    layers->addWidget(frame, 0, 0, Qt::AlignCenter);
    return over;
});

const nimo::screens::Registration controls("kit-controls", [](QSize) -> QWidget* {
    auto* panel = new Panel;
    panel->column->addWidget(caption("Segmented control", panel));
    auto* segments = new FullScreenSegmentedControl(true, panel);
    segments->update({"Risotto", "Soup", "Bread"});
    // The segments must exist before one is selected, so update() comes first.
    segments->select(1, false);
    segments->setFixedWidth(320);
    panel->row({segments});
    panel->column->addWidget(caption("Token field", panel));
    auto* tokens = new TokenField(panel);
    tokens->setValues({"Dinner", "Italian", "Vegetarian"});
    // Text still being typed after three finished tokens, so the field shows both states at once.
    tokens->lineEdit()->setText("Qui");
    tokens->setFixedWidth(340);
    panel->row({tokens});
    panel->column->addWidget(caption("Search", panel));
    auto* search = new SearchController(panel);
    auto* bar = search->searchBar();
    // The bar comes from the search controller and is moved into the panel, so that it can be laid
    // out in a row like the other widgets.
    bar->setParent(panel);
    bar->setFixedWidth(300);
    panel->row({bar});
    panel->column->addWidget(caption("Page dots", panel));
    auto* dots = new PageControl(panel);
    dots->setNumberOfPages(4);
    dots->setCurrentPage(1);
    // A coloured plate behind the dots, giving them a background to stand out from. It has no
    // layout, so the dots are placed by hand.
    auto* dotsBack = new QLabel(panel);
    dotsBack->setFixedSize(120, 30);
    dotsBack->setStyleSheet("background: #b86b4b; border-radius: 6px;");
    dots->setParent(dotsBack);
    // Comes after setParent(), which puts a widget at (0, 0) of its new parent and would undo an
    // earlier move.
    dots->move(20, 5);
    panel->row({dotsBack});
    panel->column->addWidget(caption("Floating toolbar", panel));
    auto* host = new QWidget(panel);
    // Without a layout the two toolbars keep the positions given by move(). The height of 110
    // leaves 50 for each: one starts at 10, the other at 60.
    host->setFixedSize(340, 110);
    auto* compact = new FloatingToolbar(host);
    compact->compactButton()->setText("3 Recipes");
    // Called once the button has its text, so the compact form is applied with its final content.
    compact->applyViewMode();
    compact->move(10, 10);
    auto* expanded = new FloatingToolbar(host);
    // The actions are children of the toolbar and are deleted with it. The separator and the
    // padding are passed in the same list as the buttons, so their place in it is their place in
    // the bar.
    expanded->setExtendedViews(
        {FloatingToolbar::StackButton::with(FontWeight::semibold, new QAction("Delete", expanded)),
         new FloatingToolbar::Separator,
         FloatingToolbar::StackButton::with(FontWeight::regular, new QAction("Share", expanded)),
         new FloatingToolbar::Padding(1),
         FloatingToolbar::StackButton::with(FontWeight::regular, new QAction("Plan", expanded))});
    // Follows setExtendedViews(), so the views are there when the toolbar switches to editing.
    expanded->setEditing(true);
    expanded->move(10, 60);
    panel->row({host});
    panel->column->addStretch();
    return panel;
});

const nimo::screens::Registration messages("kit-messages", [](QSize) -> QWidget* {
    auto* panel = new Panel;
    auto* message = new MessageView(panel);
    message->setImageName(QString("magnifyingglass"));
    message->setTitle(QString("No Recipes Found"));
    message->setText(QString("Try another search or clear the filters."));
    // A lower limit for the message's height; the stretch at the end of the column takes the space
    // that neither view needs.
    message->setMinimumHeight(180);
    panel->column->addWidget(message);
    auto* warning = new WarningView(panel);
    warning->setSymbol(QString("icloud"));
    warning->setTitle(QString("Sync is off"));
    warning->setText(QString("Sign in to your account to keep recipes in step on all your devices."));
    warning->setButton(QString("Settings"));
    panel->column->addWidget(warning);
    panel->column->addStretch();
    return panel;
});

// The dialogs exactly as the alerts show them: the question about unsaved edits and a timer's
// alarm with its symbol.
const nimo::screens::Registration alert("kit-alert", [](QSize) -> QWidget* {
    auto* panel = new Panel;
    using platform::AlertSpec;
    // The first entry has three buttons, of which Cancel alone names a role, and leaves out the
    // symbol. The second has a single button and names the timer symbol, so the two cover both
    // forms of the dialog.
    const AlertSpec alerts[] = {
        {"You're currently editing a recipe that has unsaved changes.",
         "Your changes will be lost if you don't save them.",
         {{"Save"}, {"Don't Save"}, {"Cancel", AlertSpec::Role::cancel}},
         0},
        {"Timer: 1m 30s", "Pasta", {{"OK"}}, 0, "timer"},
    };
    // One stretch above, one after each dialog: the two boxes are set apart by three stretches
    // that share the spare height.
    panel->column->addStretch();
    for (const AlertSpec& each : alerts) {
        QMessageBox* box = platform::AlertPresenter::dialog(each, panel);
        // Turns the message box into a plain child of the panel, as with the scan sheet; otherwise
        // it would be a window outside the picture.
        box->setWindowFlags(Qt::Widget);
        panel->column->addWidget(box, 0, Qt::AlignHCenter);
        panel->column->addStretch();
    }
    return panel;
});

} // namespace
