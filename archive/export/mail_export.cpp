#include "archive/export/mail_export.h"

#include <strings.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

#include "archive/catalogue/catalogue.h"
#include "archive/names.h"
#include "archive/read/charset.h"
#include "archive/read/charset_detect.h"
#include "archive/read/header_text.h"
#include "archive/read/mail_date.h"
#include "archive/read/mail_folder.h"
#include "archive/read/message_framer.h"
#include "convert/text.h"
#include "files/io_error.h"
#include "files/run_files.h"

namespace mailfolio::archive {

namespace {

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
        Files.Open(false);
        if (Options.LockFolder) Files.Folder().LockWaiting();
        // What the run reads is what its catalogue tells of.
        Files.Input().ObserveReads([this](std::string_view bytes) { Read.Add(bytes); });
        std::unique_ptr<TMessageFramer> framer = MakeFramer(Kind, Files.Input(), true);
        std::unique_ptr<TOutputFolder> folder;
        if (Format == EExportFormat::Eml)
            folder = std::make_unique<TOutputFolder>(Files.Folder(), Name);
        // The catalogue stands beside what the export wrote, never among
        // the files that a mail client takes in.
        const TOutputFolder& home = Files.Folder();
        const std::string state = ExportCatalogueName(Name, Format == EExportFormat::Mbox);
        TakeLegacyCatalogue(home, state);
        TArchiveResult result;
        std::optional<TExportCatalogue> old;
        if (!Options.InputName.empty() && !Options.Rebuild) old = Earlier(home, state, result);
        if (result.UpToDate) return result;
        // What the catalogue says goes before anything changes: a run cut
        // short leaves none, and the next one exports anew.
        Files.Remove(home, state);
        std::vector<std::string> names;
        int count = 0;
        if (old) {
            // A last message that no marker ended is read again, as far
            // as the input now goes: its .eml is written anew, its mbox
            // bytes written over.
            framer->Resume({old->ResumeAt, old->ResumeMessages});
            Count = old->ResumeMessages;
            names = old->Names;
            if (Format == EExportFormat::Eml) {
                for (std::size_t i = static_cast<std::size_t>(Count); i < names.size(); ++i)
                    Files.Remove(*folder, names[i]);
                names.resize(static_cast<std::size_t>(Count));
            }
        }
        if (Format == EExportFormat::Eml) {
            count = Count + CountMessages(old ? old->ResumeAt : 0);
            if (old) Repad(*folder, names, count);
        }
        const int counted = count;
        // Where in the mbox this run's bytes begin, and its last message.
        std::uint64_t start = 0, last = 0;
        if (Format == EExportFormat::Mbox) {
            if (old) {
                start = old->ResumeOutputSize;
                Files.Append(Output, Files.Folder(), MboxName(Name), start);
            } else {
                Files.Create(Output, Files.Folder(), MboxName(Name));
            }
        }
        std::string text;
        try {
            while (framer->Next()) {
                std::string_view mail = framer->Mail(Reading);
                ++Count;
                if (Format == EExportFormat::Mbox) {
                    last = start + Output.BytesWritten();
                    Output.Write(MboxFromLine(InstantOf(mail)));
                    WriteMboxMessage(Output, mail);
                } else {
                    names.push_back(EmlName(Count, count, SubjectOf(mail)));
                    // A record or an mbox message leaves as it was framed; a
                    // rebuilt export is made of CR LF lines, the lone LFs of
                    // its body too.
                    WriteWholeFile(Files, Output, *folder, names.back(),
                                   Kind == EInputKind::TextExport ? AsCrLfLines(mail, text) : mail);
                }
                if (Options.Progress)
                    Options.Progress(framer->MailBytesRead().value_or(Files.Input().BytesRead()),
                                     Count);
            }
            if (Format == EExportFormat::Mbox) Output.Close();
            // A count taken from the first messages alone that had a digit
            // too many or too few: the names made as wide as the count is.
            if (Format == EExportFormat::Eml &&
                std::to_string(Count).size() != std::to_string(counted).size())
                Repad(*folder, names, Count);
            if (Format == EExportFormat::Eml && !old) RemoveStrays(*folder, names);
        } catch (...) {
            Output.Abandon();
            throw;
        }
        std::uint64_t read = Files.Input().BytesRead();
        Files.Input().Close();
        WriteCatalogue(home, state, read, framer->ResumePoint(), last, std::move(names));
        return Told(std::move(result), old ? old->Messages : -1, *framer);
    }

  private:
    // A message's subject as its .eml file's name tells it.
    std::string SubjectOf(std::string_view mail) const {
        std::string raw = FieldOf(mail, "Subject");
        std::string charset =
            HasEightBit(raw) ? UndeclaredCharset(raw, Options.Charset) : "us-ascii";
        return DecodeHeaderText(raw, charset);
    }

    // What the run did: its messages, those added to an export of before
    // messages (-1: exported anew), and the files the framer passed over.
    TArchiveResult Told(TArchiveResult result, int before, const TMessageFramer& framer) const {
        result.Messages = Count;
        result.Added = before < 0 ? -1 : Count - before;
        for (const TMessageFramer::TPassedOver& passed : framer.PassedOver()) {
            result.Warnings.push_back(passed.Text);
            if (passed.Failed) ++result.Failed;
        }
        return result;
    }

    // An export that an earlier version made keeps its catalogue under the
    // name it had, beside the export: it takes the hidden name.
    void TakeLegacyCatalogue(const TOutputFolder& home, const std::string& state) {
        TFileSystem& system = Files.System();
        const std::string legacy = ExportCatalogueName(Name, Format == EExportFormat::Mbox, true);
        const int folder = home.Descriptor();
        if (system.Exists(folder, state.c_str()) || !system.Exists(folder, legacy.c_str()) ||
            system.IsFolder(folder, legacy.c_str()) ||
            !ReadSmallFile(system, folder, legacy.c_str(), CatalogueLimit(Files.Input().Size()),
                           ExportCatalogueMagic))
            return;
        if (TFileError error = system.Rename(folder, legacy.c_str(), state.c_str())) {
            EInOutError failure = InOutError(error);
            failure.File = home.Label(legacy);
            throw failure;
        }
    }

    // The catalogue of an earlier export of this input and settings that
    // can be taken up, its output as it left it; when nothing was added to
    // the input since, result says it is up to date.
    std::optional<TExportCatalogue> Earlier(const TOutputFolder& home, const std::string& state,
                                            TArchiveResult& result) {
        TFileSystem& system = Files.System();
        std::optional<std::string> bytes =
            ReadSmallFile(system, home.Descriptor(), state.c_str(),
                          CatalogueLimit(Files.Input().Size()), ExportCatalogueMagic);
        if (!bytes) return std::nullopt;
        std::optional<TExportCatalogue> old = ParseExportCatalogue(*bytes);
        if (!old || old->Program != MAILFOLIO_VERSION || old->Kind != static_cast<int>(Kind) ||
            old->Format != static_cast<int>(Format) || old->Charset != Options.Charset)
            return std::nullopt;
        std::uint64_t size = Files.Input().Size();
        if (size < old->InputSize || HashOfFile(system, AT_FDCWD, Options.InputName.c_str(),
                                                old->InputSize) != old->InputHash) {
            result.Warnings.push_back(
                (Options.InputLabel.empty() ? Options.InputName : Options.InputLabel) +
                ": not the input its export was made of, nor that input grown longer: exported "
                "anew");
            return std::nullopt;
        }
        if (Format == EExportFormat::Mbox) {
            std::string mbox = MboxName(Name);
            if (OutputTail(mbox) != std::make_pair(old->OutputSize, old->OutputTail))
                return std::nullopt;
        } else {
            TOutputFolder emls(Files.Folder(), Name);
            for (const std::string& name : old->Names)
                if (!system.Exists(emls.Descriptor(), name.c_str())) return std::nullopt;
        }
        if (size == old->InputSize) {
            result.Messages = old->Messages;
            result.UpToDate = true;
            result.Added = 0;
        }
        return old;
    }

    // The mbox's size and the hash of its last 64 KB; zeros when it is not there.
    std::pair<std::uint64_t, std::uint64_t> OutputTail(const std::string& mbox) {
        TFileSystem& system = Files.System();
        int folder = Files.Folder().Descriptor();
        TFileResult<int> opened = system.Open(folder, mbox.c_str(), O_RDONLY | O_NOFOLLOW, 0);
        if (opened.Error) return {0, 0};
        TFileResult<TFileStatus> status = system.Status(opened.Value);
        system.Close(opened.Value);
        if (status.Error || status.Value.Kind != TFileStatus::EKind::Regular) return {0, 0};
        std::uint64_t size = status.Value.Size;
        std::uint64_t from = size > 65536 ? size - 65536 : 0;
        return {size, HashOfFile(system, folder, mbox.c_str(), size, from).value_or(0)};
    }

    // The .eml files of an earlier export named for count messages: their
    // numbers as wide as count's.
    void Repad(const TOutputFolder& folder, std::vector<std::string>& names, int count) {
        const std::size_t width = std::to_string(count).size();
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string& name = names[i];
            std::size_t digits = name.find_first_not_of("0123456789");
            std::string number = std::to_string(i + 1);
            if (digits == width || digits == std::string::npos) continue;
            std::string renamed =
                std::string(width - number.size(), '0') + number + name.substr(digits);
            if (TFileError error =
                    Files.System().Rename(folder.Descriptor(), name.c_str(), renamed.c_str())) {
                EInOutError failure = InOutError(error);
                failure.File = folder.Label(name);
                throw failure;
            }
            name = std::move(renamed);
        }
    }

    // The files named as an export's messages are that a fresh export did
    // not write: those of a run cut short, or of an earlier input of this
    // name, whose numbers may be of another width than these. Left, the
    // folder would hold more messages than the input.
    void RemoveStrays(const TOutputFolder& folder, const std::vector<std::string>& names) {
        std::set<std::string, std::less<>> written(names.begin(), names.end());
        std::vector<std::string> strays;
        TFileError error = Files.System().ListEach(
            folder.Descriptor(), ".", [&](std::string_view name, bool isFolder) {
                if (!isFolder && IsEmlName(name) && !written.contains(name))
                    strays.emplace_back(name);
            });
        if (error) {
            EInOutError failure = InOutError(error);
            failure.File = folder.Label("");
            throw failure;
        }
        for (const std::string& name : strays) Files.Remove(folder, name);
    }

    // last: where the mbox's last message begins.
    void WriteCatalogue(const TOutputFolder& home, const std::string& state, std::uint64_t read,
                        TMessageFramer::TResumePoint resume, std::uint64_t last,
                        std::vector<std::string> names) {
        if (Options.InputName.empty()) return;
        // Only the last message can lack the marker that ends it.
        if (resume.Messages != Count && resume.Messages + 1 != Count) return;
        TExportCatalogue catalogue;
        catalogue.Program = MAILFOLIO_VERSION;
        catalogue.Kind = static_cast<int>(Kind);
        catalogue.Format = static_cast<int>(Format);
        catalogue.Charset = Options.Charset;
        catalogue.InputSize = read;
        catalogue.InputHash = Read.Value();
        catalogue.ResumeAt = resume.Offset;
        catalogue.ResumeMessages = resume.Messages;
        catalogue.Messages = Count;
        if (Format == EExportFormat::Mbox) {
            std::tie(catalogue.OutputSize, catalogue.OutputTail) = OutputTail(MboxName(Name));
            catalogue.ResumeOutputSize = resume.Messages == Count ? catalogue.OutputSize : last;
        }
        catalogue.Names = std::move(names);
        WriteWholeFile(Files, Output, home, state, ExportCatalogueBytes(catalogue));
    }

    // How many messages the input holds from offset from on, for the width
    // of their numbers: counted, or, past the first few megabytes, told by
    // the bytes left when the messages so far leave no doubt of how many
    // digits it has (the bytes left as messages of half to twice their
    // size). Reading the whole input once more for it was a third of an
    // export of large messages.
    int CountMessages(std::uint64_t from) {
        TLineFile input(Options.BufferSize, Files.System());
        input.AssignName(Options.InputName);
        input.OpenRead();
        std::unique_ptr<TMessageFramer> framer = MakeFramer(Kind, input);
        framer->Resume({from, 0});
        // A folder's listing has a line for each of its files.
        if (IsFolderKind(Kind)) {
            int lines = 0;
            while (!input.AtEnd()) {
                input.ReadLine();
                ++lines;
            }
            input.Close();
            return lines;
        }
        const std::uint64_t size = input.Size();
        auto digits = [](double count) { return std::to_string(std::llround(count)).size(); };
        int count = 0;
        while (framer->Next()) {
            ++count;
            std::uint64_t read = input.Position();
            if (count < 16 || read < from + SampledBytes || size <= read) continue;
            double each = static_cast<double>(read - from) / count;
            double left = static_cast<double>(size - read) / each;
            if (digits(count + left / 2) == digits(count + left * 2)) {
                input.Close();
                return static_cast<int>(std::llround(count + left));
            }
        }
        input.Close();
        return count;
    }
    static constexpr std::uint64_t SampledBytes = std::uint64_t{4} << 20;

    EInputKind Kind;
    EExportFormat Format;
    std::string Name;
    const TArchiveOptions& Options;
    TReadOptions Reading;
    TRunFiles Files;
    TLineFile Output;
    int Count = 0;
    TContentHash Read;  // of the input's bytes read
};

}  // namespace

std::string ExportCompletionText(const TArchiveResult& result) {
    return CompletionText("Export", result);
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
    // The LFs of the message found sixteen bytes at a time, each block's
    // kept as a mask and handed out in turn: a search of its own for every
    // line was most of what an export cost beyond its copying.
    const char* block = at;  // the block the mask is of
    const char* scanned = at;
    unsigned mask = 0;
    auto nextLf = [&]() -> const char* {
        for (;;) {
            if (mask != 0) {
                const char* lf = block + std::countr_zero(mask);
                mask &= mask - 1;
                return lf;
            }
#if defined(__SSE2__)
            if (scanned + 16 <= end) {
                __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scanned));
                mask = static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
                block = scanned;
                scanned += 16;
                continue;
            }
#endif
            if (scanned == end) return nullptr;
            const auto* lf = static_cast<const char*>(std::memchr(scanned, '\n', end - scanned));
            scanned = lf ? lf + 1 : end;
            return lf;
        }
    };
    while (at < end) {
        const char* lf = nextLf();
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

TArchiveResult RunExport(EInputKind kind, EExportFormat format, const std::string& name,
                         const TArchiveOptions& options) {
    TFileSystem& system = options.FileSystem ? *options.FileSystem : SystemFileSystem();
    std::unique_ptr<TFileSystem> listed = ListedFolderSystem(kind, options.InputName, system);
    TExportRun run(kind, format, name, options, listed ? *listed : system);
    return run.Run();
}

}  // namespace mailfolio::archive
