#pragma once

#include <QList>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRectF>
#include <QString>
#include <gtest/gtest.h>

namespace nimo::test {

// Where words stand on a page of a PDF document. The reader spaces out some glyph runs, so a
// word is found among the page's other characters with every blank left out.
class PdfWords {
public:
    PdfWords(QPdfDocument& document, int page) : document_(document), page_(page)
    {
        const QString text = document.getAllText(page).text();
        for (int i = 0; i < text.size(); ++i)
            if (!text.at(i).isSpace()) {
                letters_ += text.at(i);
                at_ += i;
            }
    }

    // The box of the word's first showing (written without blanks); empty, and a failure,
    // when the page lacks it.
    QRectF box(const QString& word) const
    {
        const qsizetype found = letters_.indexOf(word);
        EXPECT_GE(found, 0) << word.toStdString() << " in " << letters_.toStdString();
        if (found < 0)
            return QRectF();
        const int first = at_[found], last = at_[found + word.size() - 1];
        return document_.getSelectionAtIndex(page_, first, last - first + 1).boundingRectangle();
    }

private:
    QPdfDocument& document_;
    int page_;
    QString letters_;
    QList<int> at_;
};

} // namespace nimo::test
