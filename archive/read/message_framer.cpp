#include "archive/read/message_framer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "archive/read/mail_folder.h"
#include "archive/read/mbox_message.h"
#include "archive/read/mime_message.h"
#include "archive/read/text_export_message.h"
#include "convert/pattern.h"
#include "files/exception.h"

namespace mailfolio::archive {

namespace {

// The stretches between body-end lines, each gathered by a kind's rules.
class TStretchFramer : public TMessageFramer {
  public:
    bool Next() override {
        Begin();
        while (!Input.AtEnd()) {
            if (TakeLinesAhead()) continue;
            std::string_view line = Input.ReadLine();
            AnyLine = true;
            if (!BodyEnd.FoundIn(line)) {
                Add(line, Input.LineEndSize());
                continue;
            }
            bool holds = Holds();
            if (holds) ++Messages;
            // A line end that more bytes could make longer is no place to resume.
            int end = Input.LineEndSize();
            if (end == 2 || (end == 1 && !Input.AtEnd())) Point = {Input.Position(), Messages};
            if (holds) return true;
            Begin();
        }
        if (!Holds()) return false;
        ++Messages;
        return true;
    }

    void Resume(const TResumePoint& point) override {
        Input.Skip(point.Offset);
        Point = point;
        Messages = point.Messages;
        AnyLine = AnyLine || point.Offset > 0;
    }

  protected:
    TStretchFramer(TLineFile& input, EInputKind kind)
        : Input(input), BodyEnd(RulesFor(kind).BodyEnd) {}

    // Whether the stretch would now take whole lines as they stand (see
    // AddLines); asked first, so that a line that must go one at a time
    // costs no look ahead.
    virtual bool TakesLines() const { return false; }
    // Whole lines of the stretch as they stand in the input, every line end
    // among them included, before any body-end line, when TakesLines: how
    // many bytes from their start the kind takes as it would have taken them
    // line by line (lines whole), or 0 to have them a line at a time.
    virtual std::size_t AddLines(std::string_view) { return 0; }

    // A new stretch begins.
    virtual void Begin() = 0;
    // A line of the stretch, and the size of the line end it had.
    virtual void Add(std::string_view line, int lineEnd) = 0;
    // Whether the stretch holds a message.
    virtual bool Holds() const = 0;

  private:
    // Gives AddLines the lines in the read buffer before the next body-end
    // line, and passes over those it takes; whether it took any. Where the
    // next body end lies is found once for the buffer's bytes, not for each
    // line: a message's long body is then framed at the speed of a copy.
    bool TakeLinesAhead() {
        if (!TakesLines()) return false;
        std::string_view ahead = Input.Ahead();
        if (ahead.empty()) return false;
        if (Input.Generation() != AheadGeneration || ahead.data() > EndAhead) {
            std::size_t at = BodyEnd.PositionIn(ahead);
            EndAhead = ahead.data() + (at == std::string_view::npos ? ahead.size() : at);
            AheadGeneration = Input.Generation();
        }
        // The lines up to the last line end before the body end.
        std::string_view before =
            ahead.substr(0, static_cast<std::size_t>(EndAhead - ahead.data()));
        std::size_t end = before.rfind('\r');
        // A CR last in the buffer may yet have its LF: the lines before it.
        if (end != std::string_view::npos && end + 1 == ahead.size())
            end = end == 0 ? std::string_view::npos : before.rfind('\r', end - 1);
        if (end == std::string_view::npos) return false;
        if (ahead[end + 1] == '\n') ++end;
        std::size_t taken = AddLines(ahead.substr(0, end + 1));
        if (taken == 0) return false;
        Input.Pass(taken);
        AnyLine = true;
        return true;
    }

    TLineFile& Input;
    const TPattern BodyEnd;
    int Messages = 0;  // handed out so far
    // Where the next body end after the read position stands in the read
    // buffer (its end when none), found for the buffer's generation.
    const char* EndAhead = nullptr;
    std::uint64_t AheadGeneration = ~std::uint64_t{0};
};

// How many bytes from the start of lines are whole lines that each end in
// CR LF, up to the first line end that is a lone CR (or a CR last of all,
// which its LF may yet follow).
std::size_t CrLfLines(std::string_view lines) {
    const char* data = lines.data();
    const std::size_t size = lines.size();
    // The first CR without an LF after it.
    std::size_t bad = 0;
    for (;;) {
#if defined(__SSE2__)
        // Sixteen bytes at a time while each CR has its LF.
        while (bad + 17 <= size) {
            __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + bad));
            __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + bad + 1));
            __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(after, _mm_set1_epi8('\n')),
                                            _mm_cmpeq_epi8(here, _mm_set1_epi8('\r')));
            if (_mm_movemask_epi8(lone) != 0) break;
            bad += 16;
        }
#endif
        const void* cr = std::memchr(data + bad, '\r', size - bad);
        if (!cr) {
            bad = size;
            break;
        }
        bad = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
        if (bad + 1 == size || data[bad + 1] != '\n') break;
        bad += 2;
    }
    // The lines end at the last CR LF before it.
    std::size_t last = lines.substr(0, bad).rfind('\r');
    return last == std::string_view::npos ? 0 : last + 2;
}

// A message base's record: the lines from its first header line on, the text
// before it being the record's own; a stretch without one holds no message.
// As mail, with framed, the record's lines as they stand in the input, from
// its first line that is not empty: every line end as it was, no line left
// out or put in.
class TMessageBaseFramer : public TStretchFramer {
  public:
    // originals: Mail is the record's lines as they stand however it is framed.
    TMessageBaseFramer(TLineFile& input, bool framed, bool originals)
        : TStretchFramer(input, EInputKind::MessageBase),
          Framed(framed),
          KeepsWhole(framed || originals) {}

    // Framed, a record's body is kept only as it stands (see AddLines).
    TMessageView Read(const TReadOptions& options) override {
        return Framed ? ReadMimeMessage(std::string_view(Whole), options)
                      : ReadMimeMessage(Record.Bytes(), options);
    }
    std::string_view Mail(const TReadOptions&) override {
        return KeepsWhole ? std::string_view(Whole) : Record.Bytes().View();
    }
    std::string_view Raw() override { return Framed ? Whole : Record.Bytes().View(); }

  private:
    void Begin() override {
        Record.Clear();
        Whole.clear();
    }
    void Add(std::string_view line, int lineEnd) override {
        Record.Add(line);
        if (KeepsWhole && (!Whole.empty() || !line.empty())) {
            Whole.append(line);
            Whole.append("\r\n", static_cast<std::size_t>(lineEnd));
        }
    }
    bool Holds() const override { return Record.Started(); }
    // In a record's body each line goes in as it stands with CR LF after it:
    // lines that end so already go in whole. Framed, the record is its bytes
    // as they stand, whatever their line ends.
    bool TakesLines() const override { return Record.InBody(); }
    std::size_t AddLines(std::string_view lines) override {
        if (Framed) {
            Whole.append(lines);
            return lines.size();
        }
        std::size_t whole = CrLfLines(lines);
        if (whole == 0) return 0;
        Record.AddBody(lines.substr(0, whole));
        if (KeepsWhole) Whole.append(lines.substr(0, whole));
        return whole;
    }

    TRecordMessage Record;
    bool Framed, KeepsWhole;
    std::string Whole;  // with framed: the record's bytes
};

// A text export's message: its lines, each ending in CR; a stretch of blank
// lines holds none.
class TTextExportFramer : public TStretchFramer {
  public:
    explicit TTextExportFramer(TLineFile& input) : TStretchFramer(input, EInputKind::TextExport) {}

    TMessageView Read(const TReadOptions& options) override {
        return ReadTextExportMessage(Stretch, options);
    }
    std::string_view Mail(const TReadOptions& options) override {
        Rebuilt = TextExportAsMail(Stretch, options, LoneEnds);
        return Rebuilt;
    }
    std::string_view Raw() override { return Stretch; }

  private:
    void Begin() override {
        Stretch.clear();
        LoneEnds.clear();
    }
    void Add(std::string_view line, int lineEnd) override {
        Stretch.append(line);
        if (lineEnd == 1) LoneEnds.push_back(Stretch.size());
        Stretch += '\r';
    }
    bool Holds() const override { return Stretch.find_first_not_of(" \r") != std::string::npos; }

    std::string Stretch;
    std::vector<std::size_t> LoneEnds;  // of the lines that a lone CR ended
    std::string Rebuilt;                // the message as mail
};

// An mbox's messages: each from its "From " line to the blank line before
// the next one, whatever the line ends (LF or CR LF), read a buffer at a
// time, so that no file is too large and no line too long.
class TMboxFramer : public TMessageFramer {
  public:
    explicit TMboxFramer(TLineFile& input) : Input(input) {}

    bool Next() override {
        if (!Started) {
            Started = true;
            while (Buffer.size() < 5 && Fetch()) {
            }
            if (!Buffer.empty() && !std::string_view(Buffer).starts_with("From "))
                throw Input.Labelled(
                    EInOutError("not an mbox: it does not start with a From line", 0));
        }
        for (;;) {
            std::size_t end = ByContentLength();
            if (end == More) {
                if (Fetch()) continue;
                end = std::string::npos;
            }
            if (end == std::string::npos) end = NextFromLine();
            if (end != std::string::npos) {
                Hand(end);
                Point = {Start, Messages};
                return true;
            }
            if (!Fetch()) break;
        }
        if (Head == Buffer.size()) return false;
        // The last message: more bytes could make it longer.
        Hand(Buffer.size());
        return true;
    }

    TMessageView Read(const TReadOptions& options) override {
        return ReadMboxMessage(Message, options);
    }
    std::string_view Mail(const TReadOptions&) override {
        Rebuilt = MboxMail(Message);
        return Rebuilt;
    }
    std::string_view Raw() override { return Message; }

    void Resume(const TResumePoint& point) override {
        Input.Skip(point.Offset);
        Point = point;
        Start = point.Offset;
        Messages = point.Messages;
        Started = point.Offset > 0;
        AnyLine = AnyLine || point.Offset > 0;
    }

  private:
    // More of the input after what the buffer holds; false at its end.
    bool Fetch() {
        if (Input.AtEnd()) return false;
        std::string_view ahead = Input.Ahead();
        // Room is made once the bytes handed out are half the buffer.
        if (Head > 0 && Head >= Buffer.size() / 2) {
            Buffer.erase(0, Head);
            Scanned -= Head;
            Head = 0;
        }
        Buffer.append(ahead);
        Input.Pass(ahead.size());
        AnyLine = true;
        return true;
    }

    static constexpr std::size_t More = std::string::npos - 1;

    // Where the next message's "From " line begins by the Content-Length
    // field of the message at Head, when it has one that is right (its body
    // ends there, and a blank line and a From line, or the input's end, come
    // next): a body may then hold From lines of its own, unquoted. npos when
    // it has none or a wrong one, More when more bytes must be read to tell.
    std::size_t ByContentLength() {
        // Told once for each message: a message of no such field, or of a
        // wrong one, is framed by its From lines.
        if (NoLengthAt == Start) return std::string::npos;
        std::size_t end = LengthEnd();
        if (end == std::string::npos) NoLengthAt = Start;
        return end;
    }

    std::size_t LengthEnd() {
        constexpr std::size_t MostHeader = std::size_t{1} << 20;
        constexpr std::uint64_t MostBody = std::uint64_t{256} << 20;
        std::string_view bytes(Buffer);
        bytes.remove_prefix(Head);
        // The header ends at the first blank line, LF or CR LF.
        std::string_view head = bytes.substr(0, MostHeader);
        std::size_t header = std::string_view::npos, bodyAt = 0;
        for (std::size_t lf = head.find('\n'); lf != std::string_view::npos;
             lf = head.find('\n', lf + 1)) {
            if (lf + 1 < head.size() && head[lf + 1] == '\n') {
                header = lf;
                bodyAt = lf + 2;
                break;
            }
            if (lf + 2 < head.size() && head[lf + 1] == '\r' && head[lf + 2] == '\n') {
                header = lf;
                bodyAt = lf + 3;
                break;
            }
        }
        if (header == std::string_view::npos)
            return bytes.size() >= MostHeader || Input.AtEnd() ? std::string::npos : More;
        std::optional<std::uint64_t> length;
        for (std::size_t line = 0; line < header;) {
            std::size_t next = bytes.find('\n', line);
            if (next == std::string_view::npos || next > header) next = header;
            std::string_view text = bytes.substr(line, next - line);
            if (text.size() > 15 && strncasecmp(text.data(), "Content-Length:", 15) == 0) {
                std::uint64_t value = 0;
                std::size_t at = 15;
                while (at < text.size() && text[at] == ' ') ++at;
                std::size_t digits = at;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - digits < 15)
                    value = value * 10 + static_cast<std::uint64_t>(text[at++] - '0');
                if (at > digits) length = value;
            }
            line = next + 1;
        }
        // A length past what any message takes is no length to read ahead for.
        if (!length || *length > MostBody) return std::string::npos;
        const std::uint64_t end = bodyAt + *length;
        // The body, a blank line and "From ": what tells that the length is right.
        if (bytes.size() < end + 7 && !Input.AtEnd()) return More;
        if (end > bytes.size()) return std::string::npos;
        std::string_view after = bytes.substr(static_cast<std::size_t>(end));
        if (after.empty()) return std::string::npos;  // the last message: the end tells it
        if (after.starts_with("\r\n"))
            after.remove_prefix(2);
        else if (after.starts_with("\n"))
            after.remove_prefix(1);
        if (!after.starts_with("From ")) return std::string::npos;
        return Head + static_cast<std::size_t>(after.data() - bytes.data());
    }

    // Where in the buffer the next message's "From " line begins, after a
    // blank line; npos when the buffer holds none yet.
    std::size_t NextFromLine() {
        std::string_view bytes(Buffer);
        for (std::size_t at = std::max(Scanned, Head + 1);;) {
            // Looked for by its rarest byte: a search for the line ends would
            // stop at every line.
            std::size_t found = FromLine.PositionIn(bytes.substr(std::min(at, bytes.size())));
            if (found != std::string_view::npos) found += at;
            if (found == std::string_view::npos) {
                // The last bytes may yet begin a From line.
                Scanned = std::max(Head + 1, bytes.size() > 6 ? bytes.size() - 6 : 0);
                return std::string::npos;
            }
            bool blank =
                (found >= Head + 1 && bytes[found - 1] == '\n') ||
                (found >= Head + 2 && bytes[found - 1] == '\r' && bytes[found - 2] == '\n');
            if (blank) return found + 1;
            at = found + 1;
        }
    }

    // Hands out the buffer's bytes up to end as the next message.
    void Hand(std::size_t end) {
        Message.assign(Buffer, Head, end - Head);
        Start += end - Head;
        Head = end;
        Scanned = Head + 1;
        ++Messages;
    }

    TLineFile& Input;
    const TPattern FromLine{"\nFrom "};
    std::string Buffer;  // bytes read and not handed out yet, from Head on
    std::size_t Head = 0, Scanned = 0;
    std::uint64_t Start = 0;  // the input's offset of the buffer's Head
    std::uint64_t NoLengthAt =
        ~std::uint64_t{0};  // the message at this offset: framed by From lines
    int Messages = 0;
    bool Started = false;
    std::string Message;  // the message handed out last, as the file holds it
    std::string Rebuilt;  // and as mail
};

}  // namespace

std::unique_ptr<TMessageFramer> MakeFramer(EInputKind kind, TLineFile& input, bool framed,
                                           bool originals) {
    if (kind == EInputKind::MessageBase)
        return std::make_unique<TMessageBaseFramer>(input, framed, originals);
    if (kind == EInputKind::Mbox) return std::make_unique<TMboxFramer>(input);
    if (IsFolderKind(kind))
        return MakeMailFolderFramer(kind, input, input.FileName(), input.FileSystem());
    return std::make_unique<TTextExportFramer>(input);
}

TMessageView ReadFramedMessage(EInputKind kind, std::string_view raw, const TReadOptions& options,
                               std::string_view note) {
    switch (kind) {
        case EInputKind::MessageBase:
            return ReadMimeMessage(raw, options);
        case EInputKind::Mbox:
            return ReadMboxMessage(raw, options);
        case EInputKind::Maildir: {
            TMessageView view = ReadMailFile(raw, options);
            std::string flags = MaildirFlagsInWords(note);
            if (!flags.empty()) view.Headers.emplace_back("Flags", std::move(flags));
            return view;
        }
        case EInputKind::EmlFolder:
            return ReadMailFile(raw, options);
        case EInputKind::TextExport:
            break;
    }
    return ReadTextExportMessage(raw, options);
}

std::string_view AsCrLfLines(std::string_view mail, std::string& out) {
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

std::string_view OriginalMail(TMessageFramer& framer, EInputKind kind, const TReadOptions& options,
                              std::string& scratch) {
    std::string_view mail = framer.Mail(options);
    return kind == EInputKind::TextExport ? AsCrLfLines(mail, scratch) : mail;
}

}  // namespace mailfolio::archive
