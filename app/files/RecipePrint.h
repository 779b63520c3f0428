#pragma once

#include "app/files/TemporaryFolder.h"
#include "framework/model/Recipe.h"
#include "platform/result/Result.h"

#include <QPageSize>
#include <QRectF>
#include <QStringList>
#include <memory>

class QPaintDevice;
class QPainter;
class QTextDocument;

namespace pantry::Parser {
class UnitConverter;
}

namespace nimo {

// How the recipe screen shows the amounts of the recipe being printed: scaled and converted,
// or as stored.
struct ShownAmounts {
    double scale = 1;
    const pantry::Parser::UnitConverter* conversion = nullptr;
};

// Which parts of a recipe are printed, and at which size. Shared by reference between a
// print, its renderer and its options panel.
struct RecipePrintOptions {
    // True: a fixed 9 pt base size; false: the print font-size setting decides.
    bool isDefault = true;
    bool image = true;
    bool description = true;
    bool info = true;
    bool notes = true;
    bool nutrition = true;

    // Every part, at the fixed size: the options of the PDF export and of every new renderer.
    static const std::shared_ptr<RecipePrintOptions>& standard();
    // The localized titles of the five parts that can be switched, in panel order.
    static QStringList titles();
    // Sets the part with this localized title; other titles change nothing.
    void set(bool value, const QString& title);
    // The base font size in points.
    double baseSize() const;
};

// A recipe laid out for paper: two columns overlaying each other on every page, a narrow
// left one (photo, ingredients) and a wide right one (title, description, information,
// instructions, notes, nutrition), within margins of 40 (left) and 60 points.
class RecipePrintRenderer {
public:
    static constexpr double leftMargin = 40;
    static constexpr double topMargin = 60;
    static constexpr double rightMargin = 60;
    static constexpr double bottomMargin = 60;

    explicit RecipePrintRenderer(std::shared_ptr<const pantry::Recipe> recipe);
    ~RecipePrintRenderer();

    std::shared_ptr<RecipePrintOptions> options;
    // A print matches the screen; a PDF keeps the stored amounts.
    ShownAmounts shown;

    // The locale's usual paper: Letter where US units are used, else A4.
    static QPageSize defaultPaperSize();
    // In points; the paper of a print job once one sets it, else the default paper.
    QRectF paperRect() const;
    void setPaperSize(const QSizeF& points) { paperSize_ = points; }
    QRectF printableRect() const;

    // Lays the columns out for the device when the printable width changed since the last
    // layout (or the options changed, see optionsDidChange) and counts the pages.
    int numberOfPages(QPaintDevice* device);
    void optionsDidChange() { renderedWidth_ = 0; }
    // Draws one page; the painter works in points over the whole paper.
    void drawPage(QPainter& painter, int page);

    // The recipe as a PDF file at the path.
    platform::Result<void> pdf(const QString& path);

private:
    void layoutViews(QPaintDevice* device);

    std::shared_ptr<const pantry::Recipe> recipe_;
    QSizeF paperSize_;
    double renderedWidth_ = 0;
    std::unique_ptr<QTextDocument> right_;
    std::unique_ptr<QTextDocument> left_;
};

// The recipe as a PDF named after it, with every part at the fixed size, in a folder of
// its own.
platform::Result<TemporaryFile> recipePdfFile(const pantry::Recipe& recipe);

} // namespace nimo
