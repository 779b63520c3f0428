#pragma once

#include <QLineEdit>
#include <QObject>
#include <QPointer>

namespace pantry {

// The search field of the recipe lists, with its placeholder text.
class SearchController : public QObject {
    Q_OBJECT
public:
    // The field itself: a search field the appearance can style by class.
    class SearchBar : public QLineEdit {
    public:
        explicit SearchBar(QWidget* parent = nullptr);

    private:
        // The magnifying glass, drawn again in the appearance's tertiary text colour.
        void tintGlass();

        QAction* glass_;
    };

    explicit SearchController(QObject* parent = nullptr);
    ~SearchController() override;

    // Made on first use and kept; shows the placeholder text.
    SearchBar* searchBar();
    QString placeholderText() const { return placeholderText_; }
    void setPlaceholderText(const QString& text);

private:
    QPointer<SearchBar> bar_;
    QString placeholderText_;
};

} // namespace pantry
