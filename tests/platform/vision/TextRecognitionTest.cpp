#include "platform/vision/TextRecognition.h"

#include "tests/support/TextPictures.h"
#include "tests/support/Wait.h"

#include <gtest/gtest.h>

using namespace platform::Vision;

namespace {

const QStringList twoLines = {QStringLiteral("Tomato Soup"), QStringLiteral("Serves four people")};

RecognizeTextRequest request(double minimumTextHeight, std::optional<QRectF> region = {}, QStringList languages = {})
{
    RecognizeTextRequest r;
    r.minimumTextHeight = minimumTextHeight;
    r.regionOfInterest = region;
    r.recognitionLanguages = languages;
    return r;
}

Observations read(const QImage& image, const RecognizeTextRequest& request)
{
    auto result = TextRecognizer::perform(image, request);
    EXPECT_TRUE(result.ok()) << result.error().message.toStdString();
    return result.ok() ? *result : Observations{};
}

QRectF box(const Quad& q)
{
    return QRectF(q.bottomLeft, q.topRight).normalized();
}

} // namespace

TEST(TextRecognition, ReadsLinesWithCornersAndCharacterBoxes)
{
    const QImage image = nimo::test::textPicture(twoLines, QStringLiteral("DejaVu Sans"), 14);
    const Observations lines = read(image, request(0.001));
    ASSERT_EQ(lines.size(), 2);
    const RecognizedText first = lines[0].topCandidates(1).value(0, RecognizedText({}, 0, {}));
    EXPECT_EQ(first.string(), twoLines[0]);
    EXPECT_EQ(lines[1].topCandidates(5).value(0, RecognizedText({}, 0, {})).string(), twoLines[1]);
    EXPECT_GT(first.confidence(), 0.5);

    // The origin is at the bottom left: the first line sits higher, so its y is larger.
    EXPECT_GT(box(lines[0].corners()).y(), box(lines[1].corners()).y());
    const auto tomato = first.boundingBox(0, 6);
    const auto soup = first.boundingBox(7, 11);
    const auto t = first.boundingBox(0, 1);
    ASSERT_TRUE(tomato && soup && t);
    EXPECT_LT(box(*tomato).right(), box(*soup).left());
    EXPECT_LT(box(*t).width(), box(*tomato).width() / 3);
    EXPECT_TRUE(box(lines[0].corners()).adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(box(*soup)));
    // A range of spaces has no ink and no box.
    EXPECT_FALSE(first.boundingBox(6, 7));
}

TEST(TextRecognition, RegionOfInterestReadsOnlyItsPartInImageUnits)
{
    const QImage image = nimo::test::textPicture(twoLines, QStringLiteral("DejaVu Sans"), 14);
    const QRectF whole = box(read(image, request(0.00001)).value(1, {{}, {}}).corners());
    // The lower half of the picture holds the second line.
    const Observations lines = read(image, request(0.00001, QRectF(0, 0, 1, 0.5)));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].topCandidates(1)[0].string(), twoLines[1]);
    const QRectF corners = box(lines[0].corners());
    EXPECT_NEAR(corners.y(), whole.y(), 0.01);
    EXPECT_NEAR(corners.height(), whole.height(), 0.01);
    EXPECT_LT(corners.bottom(), 0.5);
}

TEST(TextRecognition, MinimumTextHeightLeavesOutSmallLines)
{
    const QImage image = nimo::test::textPicture(twoLines, QStringLiteral("DejaVu Sans"), 14);
    EXPECT_TRUE(read(image, request(0.5)).isEmpty());
}

TEST(TextRecognition, RefusesWhatItCannotRead)
{
    const QImage small = nimo::test::textPicture({QStringLiteral("Salt")}, QStringLiteral("DejaVu Sans"), 14);
    struct Case {
        QImage image;
        RecognizeTextRequest request;
        int error;
    };
    const Case cases[] = {
        {QImage(), {}, unreadableImage},
        {QImage(10, TextRecognizer::maximumImageSide + 1, QImage::Format_Grayscale8), {}, unreadableImage},
        {small, request(0.001, {}, {QStringLiteral("xx")}), unsupportedLanguage},
    };
    for (const Case& c : cases) {
        auto result = TextRecognizer::perform(c.image, c.request);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code, c.error);
    }
    std::atomic<bool> stop = true;
    auto stopped = TextRecognizer::perform(small, {}, &stop);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().code, cancelled);
    // An empty region reads nothing.
    auto empty = TextRecognizer::perform(small, request(0.001, QRectF(0.5, 0.5, 0, 0)));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->isEmpty());
}

TEST(TextRecognition, TaskCompletesOnTheMainQueueUnlessCancelled)
{
    const QImage image = nimo::test::textPicture({QStringLiteral("Pepper")}, QStringLiteral("DejaVu Sans"), 14);
    std::optional<QString> read;
    bool onMain = false;
    auto task = RecognitionTask::start(image, {}, [&](platform::Result<Observations> result) {
        onMain = QThread::currentThread() == qApp->thread();
        read = result.ok() && !result->isEmpty() ? result->first().topCandidates(1)[0].string() : QString();
    });
    // The thread's engine loads its languages first, which takes long on a busy machine.
    ASSERT_TRUE(nimo::test::waitFor([&] { return read.has_value(); }, 120000));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(*read, QStringLiteral("Pepper"));

    bool called = false;
    auto cancelled = RecognitionTask::start(image, {}, [&](auto) { called = true; });
    cancelled->cancel();
    // A second task queued behind it shows when the first has been through the main queue.
    bool later = false;
    auto after = RecognitionTask::start(image, {}, [&](auto) { later = true; });
    ASSERT_TRUE(nimo::test::waitFor([&] { return later; }, 120000));
    nimo::test::waitFor([] { return false; }, 50);
    EXPECT_FALSE(called);
}
