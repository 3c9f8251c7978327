#include "conversion_run.h"

#include <fcntl.h>

#include <array>
#include <cerrno>

#include "io_error.h"
#include "pattern.h"
#include "text.h"

namespace mailfolio {

namespace {

constexpr std::string_view HeadStart = "<html>\r\n<head>\r\n<title>";
constexpr std::string_view HeadMiddle =
    "</title>\r\n</head>\r\n<body text=\"#000099\" bgcolor=\"#C0C0C0\" link=\"#0000EE\" "
    "vlink=\"#551A8B\" alink=\"#FF0000\">\r\n<pre>\r\n<b><font color=\"#006600\">";
constexpr std::string_view HeadSeparator = " , ";
constexpr std::string_view QuoteOpen = "<b><font color=\"#990000\">";
constexpr std::string_view QuoteClose = "</font></b>";
constexpr std::string_view PageTail = "</pre>\r\n</body>\r\n</html>\r\n";
// A line is quoted when, once each "<" is written as "&lt;", its first ">"
// stands within the first QuoteReach bytes.
constexpr std::size_t QuoteReach = 10;
constexpr std::size_t EscapeGrowth = 3;  // "&lt;" is three bytes longer than "<"

bool IsQuoted(std::string_view line) {
    std::size_t shift = 0;
    for (std::size_t i = 0; i < line.size() && i + 1 + shift <= QuoteReach; ++i) {
        if (line[i] == '>') return true;
        if (line[i] == '<') shift += EscapeGrowth;
    }
    return false;
}

// An open folder for the pages; the current directory when no folder is named.
class TOutputFolder {
  public:
    TOutputFolder(const std::string& path, TFileSystem& system) : System(system) {
        if (path.empty()) return;
        if (path.find('\0') != std::string::npos) throw InOutError(InvalidFilename);
        do Fd = System.Open(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        while (Fd < 0 && errno == EINTR);
        if (Fd < 0) {
            int err = errno;
            throw err == ENOENT ? InOutError(InvalidFilename) : SystemError(err);
        }
    }
    ~TOutputFolder() {
        if (Fd >= 0) System.Close(Fd);
    }
    TOutputFolder(const TOutputFolder&) = delete;
    TOutputFolder& operator=(const TOutputFolder&) = delete;

    int Descriptor() const { return Fd < 0 ? AT_FDCWD : Fd; }

  private:
    TFileSystem& System;
    int Fd = -1;
};

class TConversionRun {
  public:
    TConversionRun(const TReadingRules& rules, const TRunOptions& options, TFileSystem& system)
        : Rules(rules),
          Folder(options.OutputFolder, system),
          Input(options.BufferSize, system),
          Page(options.BufferSize, system),
          BodyEnd(rules.BodyEnd),
          Attachment(rules.AttachmentText) {
        for (std::string_view prefix : rules.SkipPrefixes) {
            if (!prefix.empty()) SkipFirstBytes[static_cast<unsigned char>(prefix[0])] = true;
        }
        Input.AssignName(options.InputName);
    }

    std::optional<int> Run(TRunDialog& dialog) {
        Input.OpenRead();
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
            Page.AssignName("File" + NumberToText(pages) + ".htm", Folder.Descriptor());
            Page.OpenWrite();
            WriteHead();
            CopyBody();
            if (Quoted) Page.WriteLine(QuoteClose);
            Page.WriteLine(PageTail);
            Page.Close();
        }
        Input.Close();
        dialog.ShowInformation(CompletionText(pages));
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
        Page.WriteLine(QuoteClose);
    }

    void WriteBodyLine(std::string_view line) {
        bool quoted = IsQuoted(line);
        if (quoted != Quoted) Page.Write(quoted ? QuoteOpen : QuoteClose);
        Quoted = quoted;
        WriteEscaped(line);
        Page.Write("\r\n");
    }

    bool BeginsWithSkipPrefix() const {
        if (Line.empty() || !SkipFirstBytes[static_cast<unsigned char>(Line[0])]) return false;
        for (std::string_view prefix : Rules.SkipPrefixes) {
            if (BeginsWith(Line, prefix)) return true;
        }
        return false;
    }

    void CopyBody() {
        Quoted = false;
        Line = {};
        FromFile = false;
        while (!BodyEnd.FoundIn(Line)) {
            WriteBodyLine(Line);
            ReadNext();
            if (Line.empty()) {
                Page.WriteLine({});
                ReadNext();
            }
            while (BeginsWithSkipPrefix()) ReadNext();
            if (Attachment.FoundIn(Line)) return;
            if (Input.AtEnd()) {
                // The last line of an input that ends inside a body is kept.
                if (FromFile && !BodyEnd.FoundIn(Line)) WriteBodyLine(Line);
                return;
            }
        }
    }

    const TReadingRules& Rules;
    TOutputFolder Folder;
    TLineFile Input;
    TLineFile Page;
    const TPattern BodyEnd;
    const TPattern Attachment;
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
