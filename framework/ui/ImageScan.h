#pragma once

#include "framework/ui/Image.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>

namespace pantry {

class DocumentScanning;
class ImagesView;

// One scan for the edit of a strip under way, presented over the window while the scanner
// works, with Cancel. When the scanner is done its pages join the strip in one undo step of that
// edit. Whatever ends the scan first (Cancel, the edit ending, another recipe in the strip, the
// window closing, the program quitting, the strip going) stops the scanner and drops its pages,
// so that they never reach another edit or another recipe.
class ImageScan : public QObject {
    Q_OBJECT
public:
    // Starts scanning at once; the scan belongs to the strip and ends with it.
    ImageScan(ImagesView* strip, DocumentScanning& scanner);
    ~ImageScan() override;

    // Stops the scanner and takes the sheet away; nothing joins the strip. The scan deletes
    // itself.
    void end();
    bool hasEnded() const { return ended_; }
    // The sheet shown while the scanner works; none once the scan has ended.
    QDialog* sheet() const { return sheet_; }
    // What the sheet shows, at its size: "Scanning…", a busy bar and Cancel, which rejects it.
    static QDialog* makeSheet();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void present();
    void dismiss();
    // The scanner's pages, each encoded off the main thread before it joins the strip.
    void scanned(const QList<Image>& pages);
    void finish(const QList<Image>& pages);

    QPointer<ImagesView> strip_;
    QPointer<QDialog> sheet_;
    // Read by the scanner's thread: set, it stops the scanner process.
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    bool ended_ = false;
};

} // namespace pantry
