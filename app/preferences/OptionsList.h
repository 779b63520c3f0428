#pragma once

#include "app/preferences/PrefsViewController.h"

#include <QFont>
#include <QStringList>
#include <functional>
#include <optional>

namespace nimo {

// The page a choice row opens: its values in order, the current one ticked, each drawn in its
// own font when the row gives one font per value. Choosing a value reports it and goes back.
class OptionsList : public PrefsViewController {
    Q_OBJECT
public:
    OptionsList(QString title, std::optional<QString> selected, QStringList values, QList<QFont> fonts,
                std::function<void(const QString&)> handler, QWidget* parent = nullptr);

    const QString listTitle;
    const std::optional<QString> selected;
    const QStringList values;
    // One font per value, or none when the counts differ.
    const std::optional<QList<QFont>> fonts;

protected:
    void viewDidLoad() override;
    void configure(PrefsCell& cell, const pantry::IndexPath& path, const PrefsItem& item) override;

private:
    std::function<void(const QString&)> handler_;
};

} // namespace nimo
