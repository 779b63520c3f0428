#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <memory>

namespace platform::Pdf {

// A PDF document read from bytes, page by page: the pages' sizes come without drawing them,
// and each page is drawn only when asked, so a long document costs one page at a time. Both
// happen in the decoder program (platform/sandbox), within its time and memory: the calls
// wait for it, so they belong on a worker.
class Document {
public:
    // None when the bytes are not a readable document with at least one page.
    static std::unique_ptr<Document> load(const QByteArray& bytes);
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    int pageCount() const;
    // The media box of a page in points; empty for a page that cannot be read.
    QSizeF pagePointSize(int page) const;
    // The page drawn on white to fill the size in pixels.
    QImage render(int page, const QSize& pixels) const;
    // Pages drawn at once on white, each to fill its size; none when any of them cannot be drawn.
    QList<QImage> render(const QList<int>& pages, const QList<QSize>& pixels) const;

private:
    struct State;
    explicit Document(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform::Pdf
