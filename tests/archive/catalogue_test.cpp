// The words that the archive's search finds messages by, and its files.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive/archive_run.h"
#include "archive/catalogue/record_io.h"
#include "archive/catalogue/search_index.h"
#include "tests/memory_file_system.h"
#include "tests/test_support.h"

namespace mailfolio::archive {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

struct TWordCase {
    const char* Name;
    std::string Text;
    std::vector<std::string> Words;
};

class WordTest : public testing::TestWithParam<TWordCase> {};

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST_P(WordTest, FoldedAsTheScriptFoldsThem) {
    std::vector<std::string> words;
    ForEachWord(GetParam().Text, [&](std::string_view word) { words.emplace_back(word); });
    EXPECT_EQ(words, GetParam().Words);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WordTest,
    testing::Values(
        TWordCase{"Ascii", "Hello, World! x2 42", {"hello", "world", "x2", "42"}},
        TWordCase{"Addresses",
                  "Anna <anna.berg@example.org>",
                  {"anna", "anna", "berg", "example", "org"}},
        TWordCase{"Diacritics", "R\xC3\xA9sum\xC3\xA9 na\xC3\xAFve", {"resume", "naive"}},
        TWordCase{"CaseFolding",
                  "Stra\xC3\x9F"
                  "e \xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xC4\xB0stanbul",
                  {"strasse", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83", "istanbul"}},
        TWordCase{"Cyrillic",
                  "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82",
                  {"\xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82"}},
        // Compatibility forms decompose, and what is then no letter cuts.
        TWordCase{"Compatibility", "\xEF\xAC\x81le \xC2\xBD", {"file", "1", "2"}},
        // A long word by its first 40 bytes; a run past 200 is no word.
        TWordCase{"LongWordsCut",
                  std::string(41, 'a') + " ok " + std::string(201, 'b') + " " +
                      Repeat("\xD0\x96", 21),  // 21 Cyrillic letters
                  {std::string(40, 'a'), "ok", Repeat("\xD0\xB6", 20)}},
        // Dotless i, capital sharp s and final sigma as the script folds them.
        TWordCase{"FoldedLikeTheScript",
                  "k\xC4\xB1l\xC4\xB1\xC3\xA7 STRA\xE1\xBA\x9E"
                  "E \xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x82",
                  {"kilic", "strasse", "\xCE\xBB\xCE\xBF\xCE\xB3\xCE\xBF\xCF\x83"}},
        // Han text in overlapping pairs; a lone one as itself; Latin
        // letters beside it a word of their own.
        TWordCase{"UnspacedInPairs",
                  "\xE6\x88\x91\xE5\x9C\xA8\xE5\x8C\x97\xE4\xBA\xAC iPhone\xE6\x89\x8B "
                  "\xE5\x8C\x97",
                  {"\xE6\x88\x91\xE5\x9C\xA8", "\xE5\x9C\xA8\xE5\x8C\x97",
                   "\xE5\x8C\x97\xE4\xBA\xAC", "iphone", "\xE6\x89\x8B", "\xE5\x8C\x97"}},
        // A run read in one pass up to a character that needs more care,
        // then taken again whole: Latin then Cyrillic; a combining mark; a
        // number that folds to more than digits; Han after Cyrillic; a
        // ligature; and a Cyrillic run past 200 bytes.
        TWordCase{"MixedRuns",
                  "iPhone\xD0\x91 \xD0\x9E\xD1\x82\xCC\x81\xD1\x87 \xD0\x94\xC2\xBD "
                  "\xD0\x9C\xD0\xB8\xD1\x80\xE5\x8C\x97\xE4\xBA\xAC \xEF\xAC\x81\xD0\x9B\xD0\xBC " +
                      Repeat("\xD0\xAF", 101) + " \xD0\xAF\xD0\xAF",
                  {"iphone\xD0\xB1", "\xD0\xBE\xD1\x82\xD1\x87",
                   "\xD0\xB4"
                   "1",
                   "2", "\xD0\xBC\xD0\xB8\xD1\x80", "\xE5\x8C\x97\xE4\xBA\xAC",
                   "fi\xD0\xBB\xD0\xBC", "\xD1\x8F\xD1\x8F"}},
        TWordCase{"BrokenBytesCut",
                  "ab\xFF"
                  "cd \xC3",
                  {"ab", "cd"}}),
    test::TRowName());

// The word files of an index: each word and its list, by file name, and
// the names in the order they came.
std::map<std::string, std::string> WordFiles(const TSearchIndex& index, std::size_t messages,
                                             std::size_t threads = 1,
                                             std::vector<std::string>* order = nullptr) {
    std::map<std::string, std::string> files;
    std::vector<std::uint32_t> place(messages);
    for (std::size_t i = 0; i < messages; ++i) place[i] = static_cast<std::uint32_t>(i);
    index.Write(
        place, [](std::size_t i, std::string& text) { text += std::to_string(i); },
        [&](const std::string& name, std::string_view bytes) {
            files[name] = bytes;
            if (order) order->push_back(name);
        },
        0, {}, threads);
    return files;
}

// Word files made on several threads are those made on one, handed over in
// the same order.
TEST(SearchIndexTest, WordFilesAreTheSameOnAnyNumberOfThreads) {
    TSearchIndex index;
    const int count = 2000;
    for (int n = 1; n <= count; ++n) {
        TMessageView message;
        for (int i = 0; i < 40; ++i)
            message.Body += "w" + std::to_string((n * 7 + i * 131) % 5000) + " ";
        index.Add(message, n);
    }
    ASSERT_GE(index.Shards(), 4u);
    std::vector<std::string> oneOrder;
    std::map<std::string, std::string> one = WordFiles(index, count, 1, &oneOrder);
    for (std::size_t threads : {2u, 3u, 64u}) {
        std::vector<std::string> order;
        EXPECT_TRUE(WordFiles(index, count, threads, &order) == one) << threads << " threads";
        EXPECT_EQ(order, oneOrder) << threads << " threads";
    }
}

// A word of most messages is kept as a bit for each message, not a byte: its
// list comes out as before, gaps and all, and an index taken up from a
// saved one goes on as a fresh one does.
TEST(SearchIndexTest, AWordOfMostMessagesListsThemAll) {
    const int count = 9000;
    auto view = [](int n) {
        TMessageView message;
        // "every" in each message; "most" but in every seventh and in none
        // from 6,000 to 6,999; "few" in every hundredth.
        message.Body = "every";
        if (n % 7 != 0 && (n < 6000 || n >= 7000)) message.Body += " most";
        if (n % 100 == 0) message.Body += " few";
        return message;
    };
    TSearchIndex whole;
    for (int n = 1; n <= count; ++n) whole.Add(view(n), n);
    std::map<std::string, std::string> files = WordFiles(whole, count);
    // The words files' lines, each after a line end ("\\n") of its own.
    std::string all;
    for (const auto& [name, bytes] : files) {
        if (!name.starts_with("words-")) continue;
        std::size_t quote = bytes.find('"');
        all += "\\n" + bytes.substr(quote + 1, bytes.size() - quote - 5) + "\\n";
    }
    auto listOf = [&](const std::string& word) {
        std::size_t at = all.find("\\n" + word + "\\t");
        EXPECT_NE(at, std::string::npos) << word;
        if (at == std::string::npos) return std::vector<int>();
        at += 2;
        std::size_t end = all.find("\\n", at + word.size() + 2);
        std::string text = all.substr(at + word.size() + 2, end - at - word.size() - 2);
        std::vector<int> messages;
        int message = 0;
        for (std::size_t i = 0; i <= text.size();) {
            std::size_t comma = std::min(text.find(',', i), text.size());
            message += static_cast<int>(std::stoul(text.substr(i, comma - i), nullptr, 36));
            messages.push_back(message);
            i = comma + 1;
        }
        return messages;
    };
    std::vector<int> every, most, few;
    for (int n = 1; n <= count; ++n) {
        every.push_back(n);
        if (n % 7 != 0 && (n < 6000 || n >= 7000)) most.push_back(n);
        if (n % 100 == 0) few.push_back(n);
    }
    EXPECT_EQ(listOf("every"), every);
    EXPECT_EQ(listOf("most"), most);
    EXPECT_EQ(listOf("few"), few);
    // Saved after 8,000, taken up, given the rest.
    TSearchIndex first;
    for (int n = 1; n <= 8000; ++n) first.Add(view(n), n);
    TRecordWriter saved;
    first.Save(saved);
    TSearchIndex taken;
    TRecordReader in(saved.Out);
    ASSERT_TRUE(taken.Load(in, 7500));
    for (int n = 7501; n <= count; ++n) taken.Add(view(n), n);
    EXPECT_TRUE(WordFiles(taken, count) == files);
}

TEST(SearchIndexTest, WordFilesHoldEveryMessageByItsNumber) {
    test::TMemoryFileSystem system;
    const std::string end("@\x04\x19\x00\x00\x01\r\n", 8);
    const std::string input =
        "From: Anna <anna@example.org>\r\nSubject: R\xC3\xA9sum\xC3\xA9\r\n"
        "Content-Type: text/plain; charset=utf-8\r\nDate: 1 Mar 2003 10:00:00 +0000\r\n\r\n"
        "Plan for Friday\r\n" +
        end +
        "From: bob@example.org\r\nTo: anna@example.org\r\nSubject: Re: plan\r\n"
        "Date: 2 Mar 2003 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\n"
        "<p>The <b>planning</b> file</p>\r\n--b\r\nContent-Type: application/pdf; "
        "name=budget.pdf\r\n"
        "\r\n%PDF\r\n--b--\r\n" +
        end;
    system.Input = input;
    ASSERT_EQ(
        RunArchive(EInputKind::MessageBase, {.InputName = "in", .FileSystem = &system}).Messages,
        2);
    const std::string& file = system.Pages.at("search/words-0.js");
    ASSERT_TRUE(file.starts_with("mailfolioWords(0,\"") && file.ends_with("\");\n")) << file;
    // Each word on a line of its own.
    std::string words = "\\n" + file.substr(18, file.size() - 22) + "\\n";
    // The numbers of its messages, each after the one before; each pair of
    // neighbours in a field as a word, and none across two fields.
    for (std::string word :
         {"resume\\t1", "plan\\t1,1", "planning\\t2", "budget\\t2", "anna\\t1,1", "friday\\t1",
          "plan for\\t1", "for friday\\t1", "s:re plan\\t2", "the planning\\t2"})
        EXPECT_NE(words.find("\\n" + word + "\\n"), std::string::npos) << word << "\n" << file;
    // Each row, in input order: number, date, sender, subject, 1 for one
    // with attachments, and the start of its text; and the message at each
    // place, newest first (2, then 1), as differences.
    EXPECT_EQ(
        system.Pages.at("search/messages-0.js"),
        "mailfolioMessages(0,[[1,\"2003-03-01 10:00\",\"Anna\",\"R\xC3\xA9sum\xC3\xA9\",0,"
        "\"Plan for Friday\"],\n"
        "[2,\"2003-03-02 10:00\",\"bob@example.org\",\"Re: plan\",1,\"The planning file\"]]);\n");
    EXPECT_EQ(system.Pages.at("search/order.js"), "mailfolioOrder(\"1,-1\");\n");
    EXPECT_EQ(words.find("resume plan"), std::string::npos);
    const std::string& entry = system.Pages.at("index.htm");
    EXPECT_NE(entry.find("<input type=\"search\" id=\"search\""), std::string::npos);
    EXPECT_NE(entry.find("script-src 'self'"), std::string::npos);
    EXPECT_NE(entry.find("<script src=\"search/search.js\" data-shards=\"1\""), std::string::npos);
    // No message page may run a script.
    EXPECT_EQ(system.Pages.at("File1.htm").find("script"), std::string::npos);
}

TEST(SearchIndexTest, ScriptStringsStayStrings) {
    std::string out;
    AppendScriptString(out,
                       "a\"b\\c\n</script>\xE2\x80\xA8"
                       "d");
    EXPECT_EQ(out, "\"a\\\"b\\\\c\\u000a\\u003c/script>\\u2028d\"");
}

}  // namespace
}  // namespace mailfolio::archive
