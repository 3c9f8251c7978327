#include "archive/render/archive_index.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "archive/catalogue/snippet_texts.h"
#include "archive/render/index_parts.h"
#include "search_script.h"

namespace mailfolio::archive {

using namespace listing;

namespace {

// value in base 36, as the search's script reads its numbers.
void AppendBase36(std::string& out, std::uint64_t value) {
    char digits[16];
    char* at = digits + sizeof digits;
    do {
        *--at = "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36];
        value /= 36;
    } while (value != 0);
    out.append(at, digits + sizeof digits);
}

}  // namespace

void TIndex::WriteSnippetTexts(TIndexOutput& out, std::size_t threads) {
    const std::size_t count = Entries.size();
    // The texts that results' snippets are taken from, a block of rows to a
    // file as the rows are. A block of messages taken up alone is kept; one
    // that gains new messages takes its old ones' texts from its file: a
    // message's text stays what it was, whichever run wrote the file, and a
    // file that is not whole gives none (a snippet from the message's
    // excerpt then).
    // Gathered in order a few blocks at a time, made into files side by
    // side, handed over in order.
    TTextSpill::TReader texts = Texts.Read();
    const std::size_t rows = TSearchIndex::BlockRows;
    struct TBlock {
        std::size_t Number = 0;
        std::vector<std::string> Texts;
        std::string Script;
    };
    std::vector<TBlock> batch;
    std::size_t batchBytes = 0;
    auto makeBatch = [&] {
        std::atomic<std::size_t> next = 0;
        std::exception_ptr failure;
        std::mutex failed;
        auto work = [&] {
            for (std::size_t k; (k = next++) < batch.size();) {
                try {
                    batch[k].Script = TextBlockScript(batch[k].Number, batch[k].Texts);
                } catch (...) {
                    std::lock_guard lock(failed);
                    if (!failure) failure = std::current_exception();
                }
            }
        };
        {
            std::vector<std::jthread> helpers;
            try {
                for (std::size_t t = 1; t < std::min(threads, batch.size()); ++t)
                    helpers.emplace_back(work);
            } catch (const std::system_error&) {
                // Fewer threads than asked: those there are do it all.
            }
            work();
        }
        if (failure) std::rethrow_exception(failure);
        for (const TBlock& block : batch)
            out.SearchFile("text-" + std::to_string(block.Number) + ".js", block.Script);
        batch.clear();
        batchBytes = 0;
    };
    for (std::size_t first = 0, b = 0; first < count; first += rows, ++b) {
        const std::size_t end = std::min(count, first + rows);
        const std::string name = "text-" + std::to_string(b) + ".js";
        if (end <= Loaded && out.KeepsSearchFile(name)) continue;
        TBlock& block = batch.emplace_back();
        block.Number = b;
        if (first < Loaded) {
            std::optional<std::string> bytes = out.OldSearchFile(name);
            if (bytes) block.Texts = TextBlockTexts(*bytes, b);
            block.Texts.resize(std::min(Loaded, end) - first);
        }
        for (std::size_t i = std::max(first, Loaded); i < end; ++i) {
            block.Texts.emplace_back(texts.Next(Entries[i].TextSize));
            batchBytes += Entries[i].TextSize;
        }
        if (batch.size() >= 2 * std::max<std::size_t>(threads, 1) || batchBytes >= (64u << 20))
            makeBatch();
    }
    makeBatch();
}

void TIndex::WriteSearch(const TModel& model, TIndexOutput& out, bool keys, std::size_t threads) {
    // Its rows of messages newest first: the dated ones from the latest,
    // then the undated ones.
    const std::size_t count = Entries.size();
    std::size_t dated = 0;
    while (dated < count && Entries[model.Order[dated]].Dated) ++dated;
    std::vector<std::uint32_t> newest(count);
    for (std::size_t r = 0; r < count; ++r)
        newest[model.Order[r]] = static_cast<std::uint32_t>(r < dated ? dated - 1 - r : r);
    out.SearchFile("search.js", SearchScript);
    // The rows come in input order, some left out: their excerpts are passed over.
    TTextSpill::TReader excerpts = Excerpts.Read();
    std::size_t excerptRow = 0;
    Search.Write(
        newest,
        [&](std::size_t i, std::string& text) {
            const TEntry& entry = Entries[i];
            if (i < excerptRow) throw std::logic_error("search rows out of input order");
            for (; excerptRow < i; ++excerptRow) excerpts.Skip(Entries[excerptRow].ExcerptSize);
            ++excerptRow;
            text += '[' + std::to_string(entry.Number) + ',';
            AppendScriptString(text, Date(entry));
            text += ',';
            AppendScriptString(text, Sender(entry));
            text += ',';
            AppendScriptString(text, Subject(entry));
            text += entry.Attached ? ",1," : ",0,";  // with attachments
            AppendScriptString(text, excerpts.Next(entry.ExcerptSize));
            if (entry.NamesSize > 0) {
                // Its attachments' names, one line each.
                text += ',';
                AppendScriptString(text, Names(entry).substr(0, entry.NamesSize - 1));
            }
            text += ']';
        },
        [&](const std::string& file, std::string_view bytes) { out.SearchFile(file, bytes); },
        Loaded, [&](const std::string& file) { return out.KeepsSearchFile(file); }, threads);
    WriteSnippetTexts(out, threads);
    // The days of the messages in the rows' order, newest first, as runs of
    // one day (YYYYMMDD as the index shows it; 0: undated) and how many:
    // what a search by date makes a stretch of places.
    std::string days = "mailfolioDates([";
    std::int64_t day = -1, run = 0;
    auto flush = [&] {
        if (run == 0) return;
        if (days.back() != '[') days += ',';
        days += '[' + std::to_string(day) + ',' + std::to_string(run) + ']';
    };
    std::vector<std::size_t> byPlace(count);
    for (std::size_t i = 0; i < count; ++i) byPlace[newest[i]] = i;
    for (std::size_t p = 0; p < count; ++p) {
        const TEntry& entry = Entries[byPlace[p]];
        std::string_view date = Date(entry);
        std::int64_t key = 0;
        if (entry.Dated && date.size() >= 10 && date[4] == '-' && date[7] == '-')
            key = std::atoll(std::string(date.substr(0, 4)).c_str()) * 10000 +
                  std::atoi(std::string(date.substr(5, 2)).c_str()) * 100 +
                  std::atoi(std::string(date.substr(8, 2)).c_str());
        if (key != day) {
            flush();
            day = key;
            run = 0;
        }
        ++run;
    }
    flush();
    out.SearchFile("dates.js", days + "]);\n");
    // The messages with attachments, each by its number after the one before
    // and the bytes of its largest attachment, base 36: for larger: and
    // smaller:.
    std::string sizes = "mailfolioSizes(\"";
    int before = 0;
    for (const TEntry& entry : Entries) {
        if (!entry.Attached) continue;
        if (sizes.back() != '"') sizes += ',';
        AppendBase36(sizes, static_cast<std::uint64_t>(entry.Number - before));
        sizes += ',';
        AppendBase36(sizes, entry.Largest);
        before = entry.Number;
    }
    out.SearchFile("sizes.js", sizes + "\");\n");
    if (!keys) return;
    // In input order, base 36.
    std::string list = "mailfolioKeys(\"";
    for (const TEntry& entry : Entries) {
        if (list.back() != '"') list += ',';
        AppendBase36(list, entry.Key);
    }
    out.SearchFile("keys.js", list + "\");\n");
}

}  // namespace mailfolio::archive
