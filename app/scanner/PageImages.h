#pragma once

#include "platform/result/Result.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <functional>

namespace nimo::PageImages {

// How large one scanner page may grow when several pages are stacked into it: no side beyond
// what text recognition reads, no more pixels than a decoded picture may have, no more pages
// than a cook scans at once. Pages past the limits are left off.
struct Limits {
    int maxSide;
    qint64 maxPixels;
    int maxPages;
    static Limits standard();
};

enum Error { notPDF = 1, noPages, notPicture };

// The pages of a PDF document stacked top to bottom, each drawn at two pixels per point, with
// 10 white pixels after each page, on a white page as wide as the widest.
platform::Result<QImage> pdfPages(const QByteArray& data, const Limits& limits = Limits::standard());

// pdfPages for a document, the picture drawn upright for anything else, on a worker, one at a
// time; the completion runs on the main queue. A request that is no longer wanted when its
// turn comes is skipped without drawing.
void drawPages(const QByteArray& data, std::function<bool()> stillWanted,
               std::function<void(platform::Result<QImage>)> completion);

// Scanned pages stacked top to bottom with no gap, on white as wide as the widest; null for none.
QImage scanPages(const QList<QImage>& pages, const Limits& limits = Limits::standard());

} // namespace nimo::PageImages
