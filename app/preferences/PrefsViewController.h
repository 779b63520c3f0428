#pragma once

#include "app/preferences/PrefsCell.h"
#include "app/preferences/PrefsEntry.h"
#include "framework/ui/ListViewController.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

namespace nimo {

// A section of a settings page; an empty title shows as the usual gap.
struct PrefsViewSection {
    QString id;
    QString title;
    friend bool operator==(const PrefsViewSection& a, const PrefsViewSection& b)
    {
        return a.id == b.id && a.title == b.title;
    }
};
inline size_t qHash(const PrefsViewSection& section, size_t seed = 0)
{
    return qHashMulti(seed, section.id, section.title);
}

// A row as the list holds it: identified by the row's id.
struct PrefsItem {
    std::shared_ptr<PrefsEntry> entry;
    friend bool operator==(const PrefsItem& a, const PrefsItem& b) { return a.entry->id == b.entry->id; }
};
inline size_t qHash(const PrefsItem& item, size_t seed = 0)
{
    return qHash(item.entry->id, seed);
}

// An entry of the settings index: the page it opens, with its title and symbol.
struct SourceItem {
    enum class Kind { page, action, text };
    // Identifies the page's class; entries are equal when their classes are.
    QString className;
    QString title;
    QString imageName;
    Kind kind = Kind::page;
    // Makes a new instance of the page.
    std::function<QWidget*()> make;
    friend bool operator==(const SourceItem& a, const SourceItem& b) { return a.className == b.className; }
};
inline size_t qHash(const SourceItem& item, size_t seed = 0)
{
    return qHash(item.className, seed);
}

using PrefsViewSnapshot = pantry::Snapshot<PrefsViewSection, PrefsItem>;
using PrefsListBase = pantry::ListViewController<PrefsViewSection, PrefsItem, PrefsCell>;

// The base of every settings page: an inset grouped list of rows in titled sections, a large
// title, and a Done button that closes the whole settings sheet. The rows decide whether they
// can be selected and what a tap does; controls (switches, time pickers, text fields) sit
// over their rows.
class PrefsViewController : public PrefsListBase {
    Q_OBJECT
public:
    explicit PrefsViewController(QWidget* parent = nullptr);
    ~PrefsViewController() override;

    // The page's entry in the settings index; the base has none of its own.
    virtual SourceItem sourceItem() const;

    // The row with the id among those shown, and the control over it.
    std::shared_ptr<PrefsEntry> entry(const QString& id) const;
    QWidget* control(const QString& id) const;
    // Taps the row as the user would (tests and keyboard use).
    void select(const QString& id);

    // Closes the settings sheet that holds the page.
    void done();

    void apply(const PrefsViewSnapshot& snapshot, bool reloadCells, bool animatingDifferences = true,
               std::function<void()> completion = {}) override;

    // Shows the snapshot without reloading cells, as every page does.
    void display(const PrefsViewSnapshot& snapshot) { apply(snapshot, false, true); }

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void paintEvent(QPaintEvent* event) override;
    void configure(PrefsCell& cell, const pantry::IndexPath& path, const PrefsItem& item) override;
    HeaderMode headerMode() const override { return HeaderMode::supplementary; }
    bool showsSeparators() const override { return false; }
    std::optional<int> firstSectionPaddingTop() const override { return 4; }
    int sectionPaddingBottom() const override { return 6; }
    LayoutConfiguration setupLayoutConfiguration(LayoutConfiguration configuration) override;
    QString headerTitle(const PrefsViewSection& section) const override { return section.title; }
    void paintHeader(QPainter* painter, const QRect& rect, const PrefsViewSection& section,
                     const pantry::Traits& traits) override;
    // Tab walks the rows that take the keyboard, in their order: a row's control, or a button
    // or choice row, which the list marks and Return or Space then presses.
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The row whose control, or whose place in the list, has the keyboard.
    std::optional<qsizetype> rowWithKeyboard() const;
    bool giveKeyboard(const PrefsItem& item, Qt::FocusReason reason);
    void placeControls();
    // Brings every row's control in line with its current value.
    void updateControls();
    void clicked(const QModelIndex& index);
};

} // namespace nimo
