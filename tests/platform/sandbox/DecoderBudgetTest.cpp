// Decoder runs of one piece of work share its budget: a file's share ends its runs, the whole
// budget ends every file's, and no more decoders run at once than it allows. They also share
// its decoders, which draw one picture after another, each within limits of its own.
#include "platform/sandbox/Budget.h"
#include "platform/sandbox/Sandbox.h"
#include "tests/support/HostilePictures.h"
#include "tests/support/RunningDecoders.h"
#include "tests/support/TestPictures.h"

#include <gtest/gtest.h>
#include <thread>

using platform::Sandbox::Budget;
using namespace std::chrono_literals;

namespace {

bool readsPages(const QByteArray& document)
{
    return platform::Sandbox::pdfPageSizes(document).ok();
}

} // namespace

// The shares leave a good document, which takes well under a second, time to be read first.
TEST(DecoderBudget, PicturesPastAFilesShareOrTheBudgetAreNotRead)
{
    const QByteArray good = nimo::test::pdfDocument(200, 100);
    const QByteArray endless = nimo::test::selfReferencingPdf();
    auto budget = std::make_shared<Budget>(6s, 2);
    {
        const Budget::Allowance file(budget, 3s);
        EXPECT_TRUE(readsPages(good));
        EXPECT_FALSE(readsPages(endless)); // stopped when the file's share runs out
        EXPECT_FALSE(readsPages(good));
    }
    {
        const Budget::Allowance largeFile(budget, 60s);
        EXPECT_TRUE(readsPages(good));
        EXPECT_FALSE(readsPages(endless)); // stopped when the whole budget runs out
    }
    const Budget::Allowance lastFile(budget, 3s);
    EXPECT_FALSE(readsPages(good));
}

TEST(DecoderBudget, NoMoreDecodersRunAtOnceThanTheBudgetAllows)
{
    auto budget = std::make_shared<Budget>(60s, 2);
    nimo::test::MostRunningDecoders running;
    std::vector<std::thread> files;
    for (int i = 0; i < 5; ++i)
        files.emplace_back([&] {
            const Budget::Allowance file(budget, 1000ms);
            (void)readsPages(nimo::test::selfReferencingPdf());
        });
    for (auto& file : files)
        file.join();
    EXPECT_GE(running.most(), 1);
    EXPECT_LE(running.most(), 2);
}

// Before: a decoder was started for every picture, and its start cost more than the picture.
TEST(DecoderBudget, OneDecoderDrawsThePicturesOfTheWorkEachWithinItsOwnLimits)
{
    const QByteArray good = nimo::test::pdfDocument(200, 100);
    auto budget = std::make_shared<Budget>(60s, 1);
    {
        const Budget::Allowance work(budget, 60s);
        ASSERT_TRUE(readsPages(good));
        const QStringList decoder = nimo::test::decoderProcesses();
        ASSERT_EQ(decoder.size(), 1);
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(readsPages(good));
        const auto svg = platform::Sandbox::pictureHeader(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"><rect width=\"40\" height=\"30\"/></svg>");
        ASSERT_TRUE(svg.ok());
        EXPECT_EQ(svg->stored, QSize(40, 30));
        // A request that fails ends only itself.
        EXPECT_FALSE(platform::Sandbox::pictureHeader("not a picture").ok());
        EXPECT_EQ(nimo::test::decoderProcesses(), decoder);
        {
            // One past its limits ends its decoder, and the next picture has another.
            const Budget::Allowance file(budget, 2s);
            EXPECT_FALSE(readsPages(nimo::test::selfReferencingPdf()));
        }
        EXPECT_TRUE(readsPages(good));
        EXPECT_EQ(nimo::test::decoderProcesses().size(), 1);
        EXPECT_NE(nimo::test::decoderProcesses(), decoder);
    }
    // The decoders end with the work.
    budget.reset();
    EXPECT_TRUE(nimo::test::decoderProcesses().isEmpty());
}
