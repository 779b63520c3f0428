#pragma once

#include "app/shell/Content.h"

#include <memory>

namespace platform {
class FetchedResultsController;
}

namespace nimo {

class DocumentObject;

// The section of staged documents: the opened files whose recipes await review. It is not
// listed in the sidebar; the review screen shows its recipes as this section's list. It
// keeps the staged documents in title order as they come and go.
class DocumentsContent : public Content {
    Q_OBJECT
public:
    static inline const QString entryPrefix = QStringLiteral("document-object-");

    DocumentsContent();
    ~DocumentsContent() override;

    // The app's one documents section, as the shell keeps it.
    static DocumentsContent* shared();

    QString identifier() const override { return Content::Id::documents; }
    std::optional<Source::Item> item(const std::optional<QString>& id) const override;
    std::optional<QString> title() const override;
    Source::Section makeSourceRegular() const override;

    const Source::Item& entryMain() const;
    // One staged document as an entry: its title with the symbol of its first letter.
    Source::Item sourceItem(const std::shared_ptr<DocumentObject>& document) const;
    // The first letter of the title with ".circle", else "doc.plaintext".
    static QString symbol(const std::optional<QString>& title);

    // The staged documents by title, as last fetched.
    std::vector<std::shared_ptr<DocumentObject>> documents() const;
    // Fetches afresh, tells the observer and follows a selected document to its object.
    void reload();
    // Told whenever the documents change; one observer, replaced by the next.
    void setDocumentsObserver(std::function<void()> observer) { observer_ = std::move(observer); }

private:
    std::unique_ptr<platform::FetchedResultsController> makeFetchedResultsController();

    mutable std::optional<Source::Item> entryMain_;
    std::unique_ptr<platform::FetchedResultsController> documents_;
    std::function<void()> observer_;
};

} // namespace nimo
