// The words that the archive's search finds messages by, and its files.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive_run.h"
#include "archive/catalogue/record_io.h"
#include "archive/catalogue/search_index.h"
#include "archive/catalogue/snippet_texts.h"
#include "tests/memory_file_system.h"
#include "tests/test_support.h"

namespace mailfolio::archive {
namespace {

MAILFOLIO_PRINT_ROWS_BY_NAME

struct TWordCase {
    std::string Name;
    std::string Text;
    std::vector<std::string> Words;
};

// Bytes written as the table writes them: ASCII, and \xHH for the others.
std::string Unescaped(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "\\x" && i + 3 < text.size()) {
            bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16));
            i += 3;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// The cases of the table that the browser's tests read too.
std::vector<TWordCase> WordCases() {
    std::vector<TWordCase> cases;
    std::istringstream table(
        test::ReadBytes(std::string(MAILFOLIO_TESTS) + "/fixtures/word_folding.tsv"));
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
        TWordCase row{line.substr(0, tab), Unescaped(line.substr(tab + 1, second - tab - 1)), {}};
        std::istringstream words(line.substr(second + 1));
        for (std::string word; words >> word;) row.Words.push_back(Unescaped(word));
        cases.push_back(std::move(row));
    }
    return cases;
}

class WordTest : public testing::TestWithParam<TWordCase> {};

TEST_P(WordTest, FoldedAsTheScriptFoldsThem) {
    std::vector<std::string> words;
    ForEachWord(GetParam().Text, [&](std::string_view word) { words.emplace_back(word); });
    EXPECT_EQ(words, GetParam().Words);
}

INSTANTIATE_TEST_SUITE_P(Cases, WordTest, testing::ValuesIn(WordCases()), test::TRowName());

// Long text is read many bytes at a time: its words are those of each of its
// pieces read alone, wherever a piece stands against those steps.
TEST(WordTest, LongTextHasTheWordsOfItsPieces) {
    const std::vector<std::string> pieces = {"Meeting",
                                             "at",
                                             "NOON",
                                             "x",
                                             "2003",
                                             "R\xC3\xA9sum\xC3\xA9",
                                             "na\xC3\xAFve-caf\xC3\xA9",
                                             "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
                                             "\xE6\x9D\xB1\xE4\xBA\xAC",
                                             "Stra\xC3\x9F"
                                             "e",
                                             "\xEF\xAC\x81le",
                                             "a1b2C3",
                                             std::string(39, 'q'),
                                             std::string(41, 'W'),
                                             std::string(63, 'z'),
                                             std::string(70, 'k'),
                                             std::string(250, 'b'),
                                             "\xE2\x80\x94",
                                             "!"};
    const std::vector<std::string> gaps = {" ", ", ", "\r\n", "  --  ", "\xC2\xA0", "\t"};
    std::vector<std::string> oneByOne;
    std::string text;
    unsigned seed = 7;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::string& piece = pieces[(seed >> 8) % pieces.size()];
        text += piece;
        text += gaps[(seed >> 20) % gaps.size()];
        ForEachWord(piece, [&](std::string_view word) { oneByOne.emplace_back(word); });
    }
    std::vector<std::string> whole;
    ForEachWord(text, [&](std::string_view word) { whole.emplace_back(word); });
    EXPECT_EQ(whole, oneByOne);
}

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
            message.Body.append("w").append(std::to_string((n * 7 + i * 131) % 5000)) += " ";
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

// Every pair of neighbours in a message is found, however many words it has
// and wherever the two first came; and each once.
TEST(SearchIndexTest, EveryPairOfAMessageOfManyWords) {
    // 150 words in turn, then 3,000 of them at random.
    std::vector<int> order;
    for (int k = 0; k < 150; ++k) order.push_back(k);
    unsigned seed = 3;
    for (int k = 0; k < 3000; ++k) {
        seed = seed * 1103515245u + 12345u;
        order.push_back(static_cast<int>((seed >> 8) % 150));
    }
    TMessageView message;
    std::set<std::string> pairs;
    for (std::size_t i = 0; i < order.size(); ++i) {
        message.Body += "w" + std::to_string(order[i]) + " ";
        if (i > 0)
            pairs.insert("w" + std::to_string(order[i - 1]) + " w" + std::to_string(order[i]));
    }
    TSearchIndex index;
    index.Add(message, 1);
    std::set<std::string> found;
    for (const auto& [name, bytes] : WordFiles(index, 1)) {
        if (!name.starts_with("words-")) continue;
        std::string lines = bytes.substr(bytes.find('"') + 1);
        for (std::size_t at = 0; at < lines.size();) {
            std::size_t end = std::min(lines.find("\\n", at), lines.find("\");", at));
            std::string line = lines.substr(at, end - at);
            if (line.find(' ') != std::string::npos) {
                EXPECT_TRUE(line.ends_with("\\t1")) << line;
                found.insert(line.substr(0, line.find("\\t")));
            }
            if (lines.compare(end, 3, "\");") == 0) break;
            at = end + 2;
        }
    }
    EXPECT_EQ(found, pairs);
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
    EXPECT_EQ(system.Pages.at("search/messages-0.js"),
              "mailfolioMessages(0,[[1,\"2003-03-01 10:00\",\"Anna\",\"R\xC3\xA9sum\xC3\xA9\",0,"
              "\"Plan for Friday\"],\n"
              "[2,\"2003-03-02 10:00\",\"bob@example.org\",\"Re: plan\",1,\"The planning "
              "file\",\"budget.pdf\"]]);\n");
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

// A block of texts reads back as it was given, whatever its pieces (empty
// ones, ones a script escapes, more than two bytes of codes can number); a
// file that is not whole gives none; and a piece met again costs a byte.
TEST(SearchIndexTest, TextBlocksReadBack) {
    std::vector<std::string> texts = {"",
                                      " lead",
                                      "trail ",
                                      "a  b",
                                      "quote \" back\\slash <tag>",
                                      "caf\xC3\xA9 \xE2\x80\xA8 \x01",
                                      "one"};
    std::string many;
    for (int k = 0; k < 70000; ++k) many += "w" + std::to_string(k) + " ";
    texts.push_back(many + "w0 w69999");
    const std::string script = TextBlockScript(4, texts);
    EXPECT_EQ(TextBlockTexts(script, 4), texts);
    EXPECT_TRUE(TextBlockTexts(script, 5).empty());
    EXPECT_TRUE(TextBlockTexts(script.substr(0, script.size() - 1), 4).empty());
    std::string words;
    for (int k = 0; k < 400; ++k) words += k % 2 ? "meeting " : "noon ";
    const std::vector<std::string> repeated(100, words);
    std::size_t bytes = 0;
    for (const std::string& text : repeated) bytes += text.size();
    EXPECT_LT(TextBlockScript(0, repeated).size(), bytes / 5);
    // More pieces than there are characters to stand for them: each text up
    // to its first piece past them.
    std::string most;
    for (int k = 0; k < 1200000; ++k) most += std::to_string(k) + " ";
    const std::vector<std::string> overflowing = {"common " + most, "common 1 2"};
    const std::vector<std::string> read = TextBlockTexts(TextBlockScript(0, overflowing), 0);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_TRUE(overflowing[0].starts_with(read[0] + " ")) << read[0].size();
    EXPECT_GT(read[0].size(), 7000000u);
    EXPECT_EQ(read[1], "common 1 2");
}

// The strings of a file of them read back as they were written, in order.
TEST(SearchIndexTest, ScriptStringsReadBack) {
    const std::vector<std::string> strings = {"",
                                              "plain",
                                              "a\"b\\c",
                                              std::string("\x00\x01\n\r\t<\x7F", 7),
                                              "\xE2\x80\xA8\xE2\x80\xA9 caf\xC3\xA9 \xE6\x9D\xB1",
                                              "\\u0041 as typed"};
    std::string file = "mailfolioText(3,[";
    for (const std::string& text : strings) {
        if (file.back() != '[') file += ",\n";
        AppendScriptString(file, text);
    }
    file += "]);\n";
    EXPECT_EQ(ScriptStrings(file), strings);
}

}  // namespace
}  // namespace mailfolio::archive
