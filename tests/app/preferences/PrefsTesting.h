#pragma once

#include "app/preferences/AccountForm.h"
#include "app/preferences/OptionsList.h"
#include "app/preferences/PreferencesController.h"
#include "platform/keyring/PasswordSource.h"
#include "platform/ui/AlertPresenter.h"
#include "platform/ui/Switch.h"
#include "tests/support/Wait.h"

#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

namespace nimo::test {

// Answers every alert with its first button (confirm) and remembers what was asked.
struct RecordedAlerts : platform::AlertPresenter {
    QList<platform::AlertSpec>* asked;
    explicit RecordedAlerts(QList<platform::AlertSpec>* list) : asked(list) { }
    void present(const platform::AlertSpec& alert, QWidget*, Answer answer) override
    {
        asked->append(alert);
        if (answer)
            answer(0);
    }
};

// A keyring that refuses to keep anything.
struct BrokenKeyring : platform::PasswordSource {
    platform::Result<QString> password(const QString&, const QString&) override { return refused(); }
    platform::Result<void> setPassword(const QString&, const QString&, const QString&) override { return refused(); }
    platform::Result<void> removePassword(const QString&, const QString&) override { return refused(); }
    static platform::Error refused() { return {QStringLiteral("The keyring is locked"), 0}; }
};

// Alerts and passwords of the test's own, for as long as it lives.
struct PrefsTesting {
    QList<platform::AlertSpec> alerts;
    std::shared_ptr<platform::MemoryPasswords> passwords = std::make_shared<platform::MemoryPasswords>();

    PrefsTesting()
    {
        platform::AlertPresenter::replaceShared(std::make_unique<RecordedAlerts>(&alerts));
        AccountForm::passwords() = passwords;
    }
    ~PrefsTesting()
    {
        platform::AlertPresenter::replaceShared(nullptr);
        AccountForm::passwords() = nullptr;
    }
};

// A settings sheet on screen (offscreen), opened on a page.
template<class Page> Page* openPage(PreferencesController& sheet)
{
    sheet.resize(700, 900);
    sheet.show();
    EXPECT_TRUE(sheet.show(Page::item()));
    auto* page = dynamic_cast<Page*>(sheet.topViewController());
    EXPECT_TRUE(page);
    QCoreApplication::processEvents();
    return page;
}

inline QStringList rowIds(const PrefsViewController& page)
{
    QStringList ids;
    for (const PrefsItem& item : page.snapshot().itemIdentifiers())
        ids.append(item.entry->id);
    return ids;
}

inline QStringList sectionIds(const PrefsViewController& page)
{
    QStringList ids;
    for (const auto& section : page.snapshot().sectionIdentifiers())
        ids.append(section.id);
    return ids;
}

// Clicks a row's switch as the user would; its state afterwards.
inline bool flip(PrefsViewController& page, const QString& id)
{
    auto* control = qobject_cast<platform::Switch*>(page.control(id));
    EXPECT_TRUE(control) << id.toStdString();
    if (!control)
        return false;
    QTest::mouseClick(control, Qt::LeftButton);
    return control->isChecked();
}

// Types into a row's text field, replacing what it held.
inline void type(PrefsViewController& page, const QString& id, const QString& text)
{
    auto* field = qobject_cast<QLineEdit*>(page.control(id));
    ASSERT_TRUE(field) << id.toStdString();
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    field->clearFocus();
}

// Opens a choice row's list and picks a value in it; the list that was shown.
inline QStringList choose(PreferencesController& sheet, PrefsViewController& page, const QString& id,
                          const QString& value)
{
    page.select(id);
    auto* list = dynamic_cast<OptionsList*>(sheet.topViewController());
    EXPECT_TRUE(list) << id.toStdString();
    if (!list)
        return {};
    list->loadViewIfNeeded();
    const QStringList shown = rowIds(*list);
    list->select(value);
    return shown;
}

// The secondary text a row shows.
inline QString shownValue(PrefsViewController& page, const QString& id)
{
    PrefsCell cell;
    auto entry = page.entry(id);
    if (!entry)
        return QStringLiteral("<no row>");
    entry->configure(cell);
    return cell.content.secondaryText;
}

} // namespace nimo::test
