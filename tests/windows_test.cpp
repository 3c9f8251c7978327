// The file layer on Windows, through the real Win32 calls: the samples, the
// page-safety rules in their Windows form (share modes), reserved names, long
// and non-ASCII paths.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "convert/conversion_run.h"
#include "convert/message_base.h"
#include "convert/text_export.h"
#include "files/exception.h"
#include "files/output_folder.h"

namespace mailfolio {
namespace {

namespace fs = std::filesystem;

// Paths in UTF-8, as the file layer takes them, and back.
fs::path PathOf(const std::string& utf8) {
    // Through char8_t the path is read as UTF-8. From a plain char string, Windows would take the
    // bytes in the active code page and garble Cyrillic names.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string Utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A fresh folder under the temporary folder, removed with all it holds.
class TScratch {
  public:
    TScratch() {
        std::random_device random;
        // The random number gives each scratch folder its own name, as one test holds two of them
        // at once.
        Root = fs::temp_directory_path() / ("mailfolio-test-" + std::to_string(random()));
        fs::create_directories(Root);
    }
    ~TScratch() {
        std::error_code ignored;
        fs::remove_all(Root, ignored);
    }
    std::string operator/(const std::string& name) const { return Utf8(Root / PathOf(name)); }
    std::string Path() const { return Utf8(Root); }

  private:
    fs::path Root;
};

// A missing file reads as "", the same as an empty one, so a check for non-empty contents also
// proves that the page exists.
std::string Read(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement. The file is therefore
// complete, and no longer held open, when a run starts on it.
void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(PathOf(path), std::ios::binary) << bytes;
}

// Answers yes to each question and drops notices, so a run never waits for a user.
class TYes : public TRunDialog {
  public:
    bool Confirm(std::string_view, std::string_view) override { return true; }
    void Inform(std::string_view) override {}
};

// What a run raised, as the converter shows it; "" when it succeeded.
std::string Shown(const TReadingRules& rules, const TRunOptions& options) {
    // Only EInOutError becomes text. Another exception passes through and fails the test by
    // itself.
    TYes dialog;
    try {
        RunConversion(rules, options, dialog);
    } catch (const EInOutError& failure) {
        return ErrorBoxText(failure.Message);
    }
    return {};
}

// One whole message with its closing line; written twice in a row it makes an input of two pages.
const std::string Message =
    "Subject: hi\r\nContent-Transfer-Encoding: 7bit\r\nbody\r\n@\x04\x19\r\n";

// A buffer of 7 bytes is shorter than the word "Subject:", so headers and separators fall across
// its edges. The pages must still match those made with the default buffer, byte for byte.
TEST(WindowsFileTest, SamplesGiveTheSamePagesAtAnyBufferSize) {
    struct {
        const TReadingRules& Rules;
        const char* File;
        int Pages;
    } samples[] = {{MessageBaseRules(), "messages.msb", 4}, {TextExportRules(), "messages.txt", 2}};
    for (const auto& sample : samples) {
        std::string input = std::string(MAILFOLIO_EXAMPLES) + "/" + sample.File;
        TScratch big, small;
        TYes dialog;
        EXPECT_EQ(
            RunConversion(sample.Rules, {.InputName = input, .OutputFolder = big.Path()}, dialog),
            sample.Pages);
        EXPECT_EQ(RunConversion(sample.Rules,
                                {.InputName = input, .OutputFolder = small.Path(), .BufferSize = 7},
                                dialog),
                  sample.Pages);
        for (int n = 1; n <= sample.Pages; ++n) {
            std::string page = PageName(n);
            // This check comes first because two missing pages would both read as "" and compare
            // equal.
            EXPECT_FALSE(Read(big / page).empty());
            EXPECT_EQ(Read(big / page), Read(small / page)) << sample.File << " " << page;
        }
    }
}

// The input has the name of the first page and lies in the output folder, so the run would write
// over what it is reading. Error 32 is the Windows sharing violation.
TEST(WindowsFileTest, PageThatIsTheInputIsRefusedByTheShareModes) {
    TScratch folder;
    Write(folder / "File1.htm", Message);
    EXPECT_EQ(Shown(MessageBaseRules(),
                    {.InputName = folder / "File1.htm", .OutputFolder = folder.Path()}),
              "I/O error 32.");
    // Unchanged bytes prove that the refusal came before the file was truncated.
    EXPECT_EQ(Read(folder / "File1.htm"), Message);
}

// The input holds two messages and a folder already has the second page's name, so the run fails
// midway.
TEST(WindowsFileTest, FolderAtAPageNameIsRefused) {
    TScratch folder;
    Write(folder / "in.msb", Message + Message);
    fs::create_directory(PathOf(folder / "File2.htm"));
    EXPECT_EQ(
        Shown(MessageBaseRules(), {.InputName = folder / "in.msb", .OutputFolder = folder.Path()}),
        "File access denied.");
    // The page written before the failure stays in place.
    EXPECT_FALSE(Read(folder / "File1.htm").empty());
}

TEST(WindowsFileTest, SecondRunIntoTheSameFolderFailsAtOnce) {
    TScratch folder;
    Write(folder / "in.msb", Message);
    // The test plays the first run by holding the folder's lock while Shown starts a second one.
    TOutputFolder held(folder.Path(), SystemFileSystem());
    held.Lock();
    EXPECT_EQ(
        Shown(MessageBaseRules(), {.InputName = folder / "in.msb", .OutputFolder = folder.Path()}),
        "I/O error 32.");
    // No page may appear: the second run has to fail on the lock before it writes.
    EXPECT_FALSE(fs::exists(PathOf(folder / "File1.htm")));
}

// Windows takes these names as devices in any letter case, and "con.txt" even with its extension.
// Opened as files, CON could wait for console input and NUL would read as empty, so the expected
// result is an error on the name itself.
TEST(WindowsFileTest, ReservedNamesFailClearlyAndNeverBlock) {
    TScratch folder;
    for (const char* name : {"NUL", "con.txt", "COM1", "aux"}) {
        EXPECT_EQ(Shown(MessageBaseRules(), {.InputName = name, .OutputFolder = folder.Path()}),
                  "Invalid filename.")
            << name;
    }
}

TEST(WindowsFileTest, LongAndNonAsciiPathsWork) {
    TScratch folder;
    // A folder path of more than 300 characters, made through the file layer.
    TOutputFolder root(folder.Path(), SystemFileSystem());
    std::string path = folder.Path();
    std::string name(70, 'd');
    // Each folder is given the one before it as its parent, so they have to be made in this order,
    // outermost first.
    TOutputFolder first(root, name);
    TOutputFolder second(first, name);
    TOutputFolder third(second, name);
    TOutputFolder fourth(third, name);
    TOutputFolder fifth(fourth, "\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xB0");  // "pisma"
    // Four names of 70 with their backslashes take 284 bytes and the last part 13, so 297 come on
    // top of the temporary folder's path. That is beyond the classic Windows limit of 260
    // characters.
    std::string deep = path + "\\" + name + "\\" + name + "\\" + name + "\\" + name + "\\" +
                       "\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xB0";
    // With a shorter path the test would pass without trying a long one, so it stops here instead.
    ASSERT_GT(deep.size(), 300u);
    Write(folder / "\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xB0.msb", Message);
    EXPECT_EQ(Shown(MessageBaseRules(),
                    {.InputName = folder / "\xD0\xBF\xD0\xB8\xD1\x81\xD1\x8C\xD0\xBC\xD0\xB0.msb",
                     .OutputFolder = deep}),
              "");
    // The page is looked up through the open folder and not by the long string, which shows that
    // both lead to the same place.
    EXPECT_TRUE(SystemFileSystem().Exists(fifth.Descriptor(), "File1.htm"));
}

}  // namespace
}  // namespace mailfolio
