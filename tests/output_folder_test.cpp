// The output folder: a folder within it is one name within it, and a file
// written through a draft takes its name only once it is whole.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "files/exception.h"
#include "files/io_error.h"
#include "files/output_folder.h"
#include "files/posix_file_system.h"
#include "system_calls.h"
#include "test_support.h"

namespace mailfolio {
namespace {

using test::TTempFolder;

// The system's calls, with every rename refused as by a full folder table.
class TNoRename : public test::TSystemCalls {
  public:
    TFileError Rename(int, const char*, const char*) override {
        return {TFileError::EKind::Other, 112, false};  // "Disk full"
    }
};

void WriteDraft(TFileSystem& system, const TOutputFolder& folder, const std::string& bytes) {
    TFileResult<int> opened =
        system.Open(folder.Descriptor(), "name.part", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_FALSE(opened.Error);
    system.Write(opened.Value, bytes.data(), bytes.size());
    system.Close(opened.Value);
}

TEST(OutputFolderTest, AFolderWithinIsOneNameWithinIt) {
    TTempFolder temp;
    TPosixFileSystem system;
    TOutputFolder top(temp.Path(), system);
    for (const char* name : {"", ".", "..", "a/b", "../up"}) {
        try {
            TOutputFolder inner(top, name);
            ADD_FAILURE() << "'" << name << "' was opened";
        } catch (const EInOutError& error) {
            EXPECT_EQ(error.Code, InvalidFilename) << name;
        }
    }
    EXPECT_FALSE(test::Exists(temp / "a"));
    TOutputFolder made(top, "..a.");
    EXPECT_TRUE(test::Exists(temp / "..a."));
}

TEST(DraftTest, ANameIsTakenOnlyOnceTheDraftIsWhole) {
    TTempFolder temp;
    TPosixFileSystem system;
    TOutputFolder folder(temp.Path(), system);
    test::WriteBytes(temp / "name", "old");
    WriteThroughDraft(system, folder, "name.part", "name",
                      [&] { WriteDraft(system, folder, "new"); });
    EXPECT_EQ(test::ReadBytes(temp / "name"), "new");
    EXPECT_FALSE(test::Exists(temp / "name.part"));

    // A write that fails leaves the name as it was and no draft.
    EXPECT_THROW(WriteThroughDraft(system, folder, "name.part", "name",
                                   [&] {
                                       WriteDraft(system, folder, "half");
                                       throw std::runtime_error("cut off");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(test::ReadBytes(temp / "name"), "new");
    EXPECT_FALSE(test::Exists(temp / "name.part"));
}

TEST(DraftTest, AFailedRenameNamesTheFileAndLeavesNoDraft) {
    TTempFolder temp;
    TNoRename system;
    TOutputFolder folder(temp.Path(), system);
    try {
        WriteThroughDraft(system, folder, "name.part", "name",
                          [&] { WriteDraft(system, folder, "new"); });
        ADD_FAILURE() << "the rename's failure was not raised";
    } catch (const EInOutError& error) {
        EXPECT_EQ(error.File, temp / "name");
    }
    EXPECT_FALSE(test::Exists(temp / "name"));
    EXPECT_FALSE(test::Exists(temp / "name.part"));
}

}  // namespace
}  // namespace mailfolio
