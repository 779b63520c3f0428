/*
 * Shows a list of values and reports the one that is tapped. viewDidLoad wraps each value in an
 * Option whose closure calls the handler and then pops the page, while configure adds the tick and
 * the font as cells are set up. The title, values, fonts and selection are fixed at construction,
 * so the tick doesn't move while the page is open.
 */
#include "app/preferences/OptionsList.h"

#include "framework/ui/NavigationController.h"

namespace nimo {

namespace {

// An option of the list: chosen by a tap, which the list itself handles.
class Option : public PrefsEntry {
public:
    explicit Option(const QString& value) : PrefsEntry(value, value) { }
    bool isSelectable() const override { return true; }
    void didSelect(PrefsViewController&) override
    {
        if (choose)
            choose();
    }
    std::function<void()> choose;
};

// Fonts are paired with values by position, so a partial list is dropped whole: three values with
// two fonts get none.
std::optional<QList<QFont>> matching(const QList<QFont>& fonts, qsizetype count)
{
    if (fonts.size() != count || fonts.isEmpty())
        return std::nullopt;
    return fonts;
}

} // namespace

// The parameter has already been moved from when the fonts are checked, so the count comes from
// this->values. That relies on values being declared before fonts in the class.
OptionsList::OptionsList(QString title, std::optional<QString> selected, QStringList values, QList<QFont> fonts,
                         std::function<void(const QString&)> handler, QWidget* parent)
    : PrefsViewController(parent),
      listTitle(std::move(title)),
      selected(std::move(selected)),
      values(std::move(values)),
      fonts(matching(fonts, this->values.size())),
      handler_(std::move(handler))
{
}

void OptionsList::viewDidLoad()
{
    PrefsViewController::viewDidLoad();
    setWindowTitle(listTitle);
    PrefsViewSnapshot snapshot;
    snapshot.appendSections({{QStringLiteral("empty"), QString()}});
    QList<PrefsItem> items;
    for (const QString& value : values) {
        auto option = std::make_shared<Option>(value);
        QPointer<OptionsList> guard(this);
        option->choose = [guard, value] {
            if (!guard)
                return;
            if (guard->handler_)
                guard->handler_(value);
            if (auto* navigation = guard->navigationController())
                navigation->popViewController(true);
        };
        items.append({option});
    }
    snapshot.appendItems(items);
    display(snapshot);
}

void OptionsList::configure(PrefsCell& cell, const pantry::IndexPath& path, const PrefsItem& item)
{
    PrefsViewController::configure(cell, path, item);
    // The comparison is by text, so equal values would all be ticked; without a selection none is.
    cell.accessory =
        selected && item.entry->title == *selected ? PrefsCell::Accessory::checkmark : PrefsCell::Accessory::none;
    if (fonts && path.item < fonts->size())
        cell.content.textFont = fonts->at(path.item);
}

} // namespace nimo
