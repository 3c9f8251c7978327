// The names of an archive's and an export's files, and the one reading of a
// message's page and folder names that the update and the leftover check share.

#include "archive/names.h"

#include <gtest/gtest.h>

#include <string>

namespace mailfolio::archive {
namespace {

struct TNumberCase {
    const char* Name;
    bool Folder;
    int Number;
};

class MessageNumberOfTest : public testing::TestWithParam<TNumberCase> {};

TEST_P(MessageNumberOfTest, ReadsOnlyTheNamesARunMakes) {
    EXPECT_EQ(MessageNumberOf(GetParam().Name, GetParam().Folder), GetParam().Number)
        << GetParam().Name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, MessageNumberOfTest,
    testing::Values(TNumberCase{"File1.htm", false, 1}, TNumberCase{"File42", true, 42},
                    TNumberCase{"File999999999.htm", false, 999999999},
                    // Not of a run's making: each is left alone as a stranger's file.
                    TNumberCase{"File0.htm", false, 0}, TNumberCase{"File01.htm", false, 0},
                    TNumberCase{"File-1.htm", false, 0}, TNumberCase{"File+1.htm", false, 0},
                    TNumberCase{"File1234567890.htm", false, 0}, TNumberCase{"File.htm", false, 0},
                    TNumberCase{"file1.htm", false, 0}, TNumberCase{"File1.html", false, 0},
                    TNumberCase{"File1.htm", true, 0}, TNumberCase{"File1", false, 0},
                    TNumberCase{"File1 ", true, 0}));

TEST(ArchiveNamesTest, PagesOfMonthsThreadsAndSendersNumberPartsFromOne) {
    EXPECT_EQ(MonthPageName("2003-03", 1), "index-2003-03.htm");
    EXPECT_EQ(MonthPageName("2003-03", 2), "index-2003-03-2.htm");
    EXPECT_EQ(ThreadsPageName("undated", 1), "threads-undated.htm");
    EXPECT_EQ(ThreadsPageName("2003-03", 12), "threads-2003-03-12.htm");
    EXPECT_EQ(SendersPageName(1), "senders.htm");
    EXPECT_EQ(SendersPageName(2), "senders-2.htm");
    EXPECT_EQ(AttachmentFolderName(7), "File7");
    EXPECT_EQ(MessageNumberOf(AttachmentFolderName(123), true), 123);
}

TEST(ArchiveNamesTest, ExportsAndTheirCataloguesStandApart) {
    EXPECT_EQ(MboxName("Inbox"), "Inbox.mbox");
    EXPECT_EQ(ExportCatalogueName("Inbox", true), ".Inbox.mbox.catalogue");
    EXPECT_EQ(ExportCatalogueName("Inbox", false), ".Inbox.eml.catalogue");
    EXPECT_EQ(EmlName(7, 120, "Re: a/b"), "007 Re_ a_b.eml");
    EXPECT_EQ(EmlName(3, 2, ""), "3.eml");
}

}  // namespace
}  // namespace mailfolio::archive
