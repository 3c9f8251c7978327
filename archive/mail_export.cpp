#include "mail_export.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "attachment_name.h"
#include "attachment_store.h"
#include "charset.h"
#include "files/io_error.h"
#include "files/run_files.h"
#include "header_text.h"
#include "mail_date.h"
#include "message_framer.h"

namespace mailfolio::archive {

namespace {

constexpr std::size_t EmlSubjectBytes = 80;

// The value of the header field name of a mail message, its folded lines
// joined; empty when it has none.
std::string FieldOf(std::string_view mail, std::string_view name) {
    for (std::size_t at = 0; at < mail.size();) {
        std::size_t end = mail.find('\n', at);
        if (end == std::string_view::npos) end = mail.size();
        std::string_view line = mail.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.empty()) break;  // the end of the header block
        at = end + 1;
        if (line.size() <= name.size() || line[name.size()] != ':' ||
            strncasecmp(line.data(), name.data(), name.size()) != 0)
            continue;
        std::string value(line.substr(name.size() + 1));
        // Folded lines go on with a blank or a tab.
        while (at < mail.size() && (mail[at] == ' ' || mail[at] == '\t')) {
            std::size_t next = mail.find('\n', at);
            if (next == std::string_view::npos) next = mail.size();
            std::string_view more = mail.substr(at, next - at);
            if (more.ends_with('\r')) more.remove_suffix(1);
            value += more;
            at = next + 1;
        }
        std::size_t start = value.find_first_not_of(" \t");
        return start == std::string::npos ? std::string() : value.substr(start);
    }
    return {};
}

// When mail was written, for its mbox "From " line: its Date, else the date
// of its newest Received field (the first, after its last ";"), else the
// start of 1970, so that an undated message never passes for the newest.
std::int64_t InstantOf(std::string_view mail) {
    if (std::optional<TMessageDate> date = ParseMailDate(FieldOf(mail, "Date")))
        return date->SortKey;
    std::string received = FieldOf(mail, "Received");
    std::size_t semicolon = received.rfind(';');
    if (semicolon != std::string::npos) {
        if (std::optional<TMessageDate> date = ParseMailDate(received.substr(semicolon + 1)))
            return date->SortKey;
    }
    return 0;
}

class TExportRun {
  public:
    TExportRun(EInputKind kind, EExportFormat format, const std::string& name,
               const TArchiveOptions& options, TFileSystem& system)
        : Kind(kind),
          Format(format),
          Name(name),
          Options(options),
          Reading(options.Charset),
          Files(options.InputName, options.OutputFolder, options.KeptDescriptors,
                options.BufferSize, system),
          Output(options.BufferSize, system) {}

    TArchiveResult Run() {
        if (Format == EExportFormat::Eml && Options.InputName.empty())
            throw EInOutError("An export to .eml files reads a named file, not the standard input",
                              InvalidHandle);
        Files.Open(Options.LockFolder);
        int count = Format == EExportFormat::Eml ? CountMessages() : 0;
        std::unique_ptr<TMessageFramer> framer = MakeFramer(Kind, Files.Input(), true);
        std::unique_ptr<TOutputFolder> folder;
        if (Format == EExportFormat::Mbox) {
            Files.Create(Output, Files.Folder(), Name + ".mbox");
        } else {
            folder = std::make_unique<TOutputFolder>(Files.Folder(), Name);
        }
        std::string text;
        try {
            while (framer->Next()) {
                std::string_view mail = framer->Mail(Reading);
                ++Count;
                if (Format == EExportFormat::Mbox) {
                    Output.Write(MboxFromLine(InstantOf(mail)));
                    WriteMboxMessage(Output, mail);
                } else {
                    std::string raw = FieldOf(mail, "Subject");
                    std::string charset =
                        HasEightBit(raw) ? UndeclaredCharset(raw, Options.Charset) : "us-ascii";
                    std::string subject = DecodeHeaderText(raw, charset);
                    // A record leaves as it was framed; a rebuilt message is
                    // made of CR LF lines, the lone LFs of its body too.
                    WriteWholeFile(Files, Output, *folder, EmlName(Count, count, subject),
                                   Kind == EInputKind::MessageBase ? mail : CrLf(mail, text));
                }
                if (Options.Progress) Options.Progress(Files.Input().BytesRead(), Count);
            }
            if (Format == EExportFormat::Mbox) Output.Close();
        } catch (...) {
            Output.Abandon();
            throw;
        }
        Files.Input().Close();
        return {Count, {}, {}, {}, 1, {}};
    }

  private:
    // How many messages the input holds, read once before.
    int CountMessages() {
        TLineFile input(Options.BufferSize, Files.System());
        input.AssignName(Options.InputName);
        input.OpenRead();
        std::unique_ptr<TMessageFramer> framer = MakeFramer(Kind, input);
        int count = 0;
        while (framer->Next()) ++count;
        input.Close();
        return count;
    }

    // mail with every line ending in CR LF: itself when it is so already, as
    // a message base's records and rebuilt exports are, else made so in out.
    static std::string_view CrLf(std::string_view mail, std::string& out) {
        std::size_t ends = 0;
        bool paired = true;
        for (const char *at = mail.data(), *end = at + mail.size();
             (at = static_cast<const char*>(std::memchr(at, '\n', end - at))); ++at, ++ends)
            paired = paired && at > mail.data() && at[-1] == '\r';
        if (paired && static_cast<std::size_t>(std::count(mail.begin(), mail.end(), '\r')) == ends)
            return mail;
        out.clear();
        out.reserve(mail.size() + mail.size() / 32);
        for (std::size_t i = 0; i < mail.size(); ++i) {
            char c = mail[i];
            if (c == '\n') {
                out += "\r\n";
            } else if (c == '\r') {
                out += "\r\n";
                if (i + 1 < mail.size() && mail[i + 1] == '\n') ++i;
            } else {
                out += c;
            }
        }
        return out;
    }

    EInputKind Kind;
    EExportFormat Format;
    std::string Name;
    const TArchiveOptions& Options;
    TReadOptions Reading;
    TRunFiles Files;
    TLineFile Output;
    int Count = 0;
};

}  // namespace

std::string ExportCompletionText(int messageCount) {
    return "Export complete, " + std::to_string(messageCount) + " messages";
}

std::string MboxFromLine(std::int64_t instant) {
    static constexpr const char* Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm utc = UtcTime(instant).value_or(*UtcTime(0));
    char line[64];
    std::snprintf(line, sizeof line, "From MAILER-DAEMON %s %s %2d %02d:%02d:%02d %d\n",
                  Days[utc.tm_wday], Months[utc.tm_mon], utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, utc.tm_year + 1900);
    return line;
}

namespace {

// Gives message's lines to sink as an mboxrd message's (see WriteMboxMessage).
template <class TSink>
void EachMboxPiece(std::string_view message, TSink&& sink) {
    const char* at = message.data();
    const char* end = at + message.size();
    while (at < end) {
        const char* lf = static_cast<const char*>(std::memchr(at, '\n', end - at));
        const char* next = lf ? lf + 1 : end;
        const char* stop = lf ? lf : end;
        // CR LF ends a line as LF does; a lone CR is a byte of the line.
        if (lf && stop > at && stop[-1] == '\r') --stop;
        std::string_view line(at, static_cast<std::size_t>(stop - at));
        if (!line.empty() && (line[0] == '>' || line[0] == 'F')) {
            std::size_t quotes = line.find_first_not_of('>');
            if (quotes != std::string_view::npos && line.substr(quotes).starts_with("From "))
                sink(std::string_view(">"));
        }
        sink(line);
        sink(std::string_view("\n"));
        at = next;
    }
    sink(std::string_view("\n"));
}

}  // namespace

void WriteMboxMessage(TLineFile& out, std::string_view message) {
    EachMboxPiece(message, [&](std::string_view piece) { out.Write(piece); });
}

std::string EmlName(int n, int count, const std::string& subject) {
    std::string number = std::to_string(n);
    std::size_t width = std::to_string(std::max(count, n)).size();
    number.insert(0, width - number.size(), '0');
    std::string safe(CutUtf8(SafeFileName(subject), EmlSubjectBytes));
    // Windows drops a trailing blank or dot from a name.
    while (!safe.empty() && (safe.back() == ' ' || safe.back() == '.')) safe.pop_back();
    return safe.empty() ? number + ".eml" : number + " " + safe + ".eml";
}

TArchiveResult RunExport(EInputKind kind, EExportFormat format, const std::string& name,
                         const TArchiveOptions& options) {
    TFileSystem& system = options.FileSystem ? *options.FileSystem : SystemFileSystem();
    TExportRun run(kind, format, name, options, system);
    return run.Run();
}

}  // namespace mailfolio::archive
