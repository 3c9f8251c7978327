#include "conversion_run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "files/run_files.h"
#include "line_scan.h"
#include "page_format.h"
#include "pattern.h"
#include "text.h"

namespace mailfolio {

namespace {

// The system's own texts, kept byte for byte on purpose: callers and earlier
// pages rely on them.
// Code page 1251 bytes: "Subj ne najden" and "Date ne najdena" in Russian.
constexpr std::string_view DefaultSubjectText = "Subj \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED";
constexpr std::string_view DefaultDateText = "Date \xED\xE5 \xED\xE0\xE9\xE4\xE5\xED\xE0";

// The page format.
constexpr std::string_view HeadStart = "<html>\r\n<head>\r\n<title>";
constexpr std::string_view HeadMiddle =
    "</title>\r\n</head>\r\n<body text=\"#000099\" bgcolor=\"#C0C0C0\" link=\"#0000EE\" "
    "vlink=\"#551A8B\" alink=\"#FF0000\">\r\n<pre>\r\n<b><font color=\"#006600\">";
constexpr std::string_view HeadSeparator = " , ";
constexpr std::string_view HeadingClose = "</font></b>";
constexpr std::string_view QuoteOpen = "<b><font color=\"#990000\">";
constexpr std::string_view QuoteClose = "</font></b>";
constexpr std::string_view PageTail = "</pre>\r\n</body>\r\n</html>\r\n";

class TConversionRun {
  public:
    TConversionRun(const TReadingRules& rules, const TRunOptions& options, TFileSystem& system)
        : Rules(rules),
          Options(options),
          Files(options.InputName, options.OutputFolder, options.KeptDescriptors,
                options.BufferSize, system),
          Input(Files.Input()),
          Page(options.BufferSize, system),
          BodyEnd(rules.BodyEnd),
          Attachment(rules.AttachmentText),
          BodyEndAhead(BodyEnd.AnchorByte()),
          AttachmentAhead(Attachment.AnchorByte()) {
        for (std::string_view prefix : rules.SkipPrefixes) {
            if (!prefix.empty()) SkipFirstBytes[static_cast<unsigned char>(prefix[0])] = true;
        }
    }

    std::optional<int> Run(TRunDialog& dialog) {
        Files.Open();
        Stats.InputSize = Input.Size();
        if (!dialog.Confirm(ConfirmationText, ConfirmationCaption)) {
            Input.Close();
            return std::nullopt;
        }
        int pages = 0;
        while (!Input.AtEnd()) {
            Subject = DefaultSubjectText;
            Date = DefaultDateText;
            // An input that ends inside a header yields no page for it.
            if (!ScanHeader()) break;
            ++pages;
            std::string name = PageName(pages);
            Files.Create(Page, Files.Folder(), name);
            WriteHead();
            CopyBody();
            if (Quoted) Page.WriteLine(QuoteClose);
            Page.WriteLine(PageTail);
            Page.Close();
            Stats.BytesRead = Input.BytesRead();
            dialog.Progress(Stats, pages);
        }
        Stats.BytesRead = Input.BytesRead();
        Input.Close();
        if (Options.Stats) *Options.Stats = Stats;
        dialog.Inform(CompletionText(pages));
        return pages;
    }

  private:
    void ReadNext() {
        FromFile = !Input.AtEnd();
        Line = Input.ReadLine();
    }

    bool ScanHeader() {
        Line = {};
        while (!BeginsWith(Line, Rules.HeaderEnd)) {
            if (Input.AtEnd()) return false;
            Line = Input.ReadLine();
            if (BeginsWith(Line, Rules.SubjectPrefix))
                Subject = ReplaceAll(Line, Rules.SubjectPrefix, "");
            if (BeginsWith(Line, Rules.DatePrefix)) Date = ReplaceAll(Line, Rules.DatePrefix, "");
        }
        return true;
    }

    void WriteEscaped(std::string_view text) {
        for (std::size_t lt; (lt = text.find('<')) != std::string_view::npos;) {
            Page.Write(text.substr(0, lt));
            Page.Write("&lt;");
            text.remove_prefix(lt + 1);
        }
        Page.Write(text);
    }

    void WriteHead() {
        Page.Write(HeadStart);
        WriteEscaped(Subject);
        Page.Write(HeadMiddle);
        WriteEscaped(Subject);
        Page.Write(HeadSeparator);
        WriteEscaped(Date);
        Page.WriteLine(HeadingClose);
    }

    void WriteBodyLine(std::string_view line) {
        bool quoted = IsQuoted(line);
        if (quoted != Quoted) Page.Write(quoted ? QuoteOpen : QuoteClose);
        Quoted = quoted;
        if (LessThanAhead.In(line, Input.Window(), Input.Generation())) {
            WriteEscaped(line);
        } else {
            Page.Write(line);
        }
        Page.Write("\r\n");
    }

    // The searches of every body line first ask whether the pattern's rarest
    // byte is in the line at all, which for most lines it is not.
    bool AtBodyEnd() {
        return BodyEndAhead.In(Line, Input.Window(), Input.Generation()) && BodyEnd.FoundIn(Line);
    }
    bool AtAttachment() {
        return !Rules.AttachmentText.empty() &&
               AttachmentAhead.In(Line, Input.Window(), Input.Generation()) &&
               Attachment.FoundIn(Line);
    }

    bool BeginsWithSkipPrefix() const {
        if (Line.empty() || !SkipFirstBytes[static_cast<unsigned char>(Line[0])]) return false;
        for (std::string_view prefix : Rules.SkipPrefixes) {
            if (BeginsWith(Line, prefix)) return true;
        }
        return false;
    }

    // Writes the lines that follow in the read buffer as the loop of CopyBody
    // would, for as long as each needs nothing but its escapes and quote
    // marks: it ends in CR LF with more bytes after it, it is no body end
    // and no attachment stop, no skip prefix can begin it, and it is not an
    // empty line inside a quote (where two in a row close the quote). Runs of
    // bytes that stand as they are go to the page in one piece.
    void CopyPlainLinesAhead() {
        std::string_view ahead = Input.Ahead();
        const char* at = ahead.data();
        const char* end = at + ahead.size();
        const char* kept = at;  // the bytes from here on are written as they stand
        while (at < end) {
            TLineScan scan = ScanLine(at, end, RareByte, OtherRareByte);
            if (!scan.End || end - scan.End < 3 || scan.End[1] != '\n') break;
            std::string_view line(at, static_cast<std::size_t>(scan.End - at));
            if (line.empty()) {
                if (Quoted) break;
            } else {
                if (SkipFirstBytes[static_cast<unsigned char>(line[0])]) break;
                if (scan.Rare && (BodyEnd.FoundIn(line) ||
                                  (!Rules.AttachmentText.empty() && Attachment.FoundIn(line))))
                    break;
                if (scan.Quoted != Quoted) {
                    Page.Write(std::string_view(kept, static_cast<std::size_t>(at - kept)));
                    Page.Write(scan.Quoted ? QuoteOpen : QuoteClose);
                    Quoted = scan.Quoted;
                    kept = at;
                }
                if (scan.LessThans > 0) WriteEscapes(at, scan, kept);
            }
            at = scan.End + 2;
        }
        Page.Write(std::string_view(kept, static_cast<std::size_t>(at - kept)));
        Input.Pass(static_cast<std::size_t>(at - ahead.data()));
    }

    // Writes the bytes from kept on up to each "<" of the scanned line that
    // begins at line, and the "<" escaped; kept then follows the last.
    void WriteEscapes(const char* line, const TLineScan& scan, const char*& kept) {
        auto escape = [&](const char* lt) {
            Page.Write(std::string_view(kept, static_cast<std::size_t>(lt - kept)));
            Page.Write("&lt;");
            kept = lt + 1;
        };
        std::size_t noted = std::min(scan.LessThans, scan.LessThanAt.size());
        for (std::size_t i = 0; i < noted; ++i) escape(line + scan.LessThanAt[i]);
        if (scan.LessThans == noted) return;
        for (const char* lt = kept; (lt = static_cast<const char*>(std::memchr(
                                         lt, '<', static_cast<std::size_t>(scan.End - lt))));
             lt = kept)
            escape(lt);
    }

    // Writes the body lines up to the body-end line, the attachment stop or the
    // end of the input.
    void CopyBody() {
        Quoted = false;
        // The first round writes the empty line that stands for the header-end
        // line: every page's body starts with an empty line.
        Line = {};
        FromFile = false;
        while (!AtBodyEnd()) {
            WriteBodyLine(Line);
            CopyPlainLinesAhead();
            ReadNext();
            // An empty line is written as it is, leaving the quote state alone;
            // the line read after it is not tested for emptiness again, so a
            // second empty line reaches the next pass and closes a quote block.
            if (Line.empty()) {
                Page.WriteLine({});
                ReadNext();
            }
            // Dropped lines may come in runs: each is skipped without a trace,
            // and an empty line after them waits for the next pass.
            while (BeginsWithSkipPrefix()) ReadNext();
            // An attachment ends the page; the rest of the message is read as
            // further messages.
            if (AtAttachment()) return;
            if (Input.AtEnd()) {
                // The last line of an input that ends inside a body is kept,
                // unless it is the body-end line or no line was left to read.
                if (FromFile && !AtBodyEnd()) WriteBodyLine(Line);
                return;
            }
        }
    }

    const TReadingRules& Rules;
    const TRunOptions& Options;
    TRunStats Stats;
    TRunFiles Files;
    TLineFile& Input;  // the run's input, in Files
    TLineFile Page;
    const TPattern BodyEnd;
    const TPattern Attachment;
    TByteAhead BodyEndAhead;
    TByteAhead AttachmentAhead;
    TByteAhead LessThanAhead{'<'};
    // The bytes that a body end or an attachment stop cannot stand without.
    const char RareByte = BodyEnd.AnchorByte();
    const char OtherRareByte = Rules.AttachmentText.empty() ? RareByte : Attachment.AnchorByte();
    std::array<bool, 256> SkipFirstBytes{};  // first bytes of the skip prefixes
    std::string Subject;
    std::string Date;
    std::string_view Line;
    bool FromFile = false;  // whether Line was read from the input, not given at its end
    bool Quoted = false;
};

}  // namespace

std::string CompletionText(int pageCount) {
    return "Process complete, created " + NumberToText(pageCount) + " files";
}

std::optional<int> RunConversion(const TReadingRules& rules, const TRunOptions& options,
                                 TRunDialog& dialog) {
    TFileSystem& system = options.FileSystem ? *options.FileSystem : SystemFileSystem();
    TConversionRun run(rules, options, system);
    return run.Run(dialog);
}

}  // namespace mailfolio
