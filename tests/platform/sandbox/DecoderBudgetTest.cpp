// Decoder runs of one piece of work share its budget: a file's share ends its runs, the whole
// budget ends every file's, and no more decoders run at once than it allows.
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
