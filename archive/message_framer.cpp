#include "message_framer.h"

#include "convert/pattern.h"
#include "mime_message.h"
#include "text_export_message.h"

namespace mailfolio::archive {

namespace {

// The stretches between body-end lines, each gathered by a kind's rules.
class TStretchFramer : public TMessageFramer {
  public:
    bool Next() override {
        Begin();
        while (!Input.AtEnd()) {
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

    // A new stretch begins.
    virtual void Begin() = 0;
    // A line of the stretch, and the size of the line end it had.
    virtual void Add(std::string_view line, int lineEnd) = 0;
    // Whether the stretch holds a message.
    virtual bool Holds() const = 0;

  private:
    TLineFile& Input;
    const TPattern BodyEnd;
    int Messages = 0;  // handed out so far
};

// A message base's record: the lines from its first header line on, the text
// before it being the record's own; a stretch without one holds no message.
// As mail, with framed, the record's lines as they stand in the input, from
// its first line that is not empty: every line end as it was, no line left
// out or put in.
class TMessageBaseFramer : public TStretchFramer {
  public:
    TMessageBaseFramer(TLineFile& input, bool framed)
        : TStretchFramer(input, EInputKind::MessageBase), Framed(framed) {}

    TMessageView Read(const TReadOptions& options) override {
        return ReadMimeMessage(Record.Bytes(), options);
    }
    std::string_view Mail(const TReadOptions&) override {
        return Framed ? std::string_view(Whole) : Record.Bytes().View();
    }
    std::string_view Raw() override { return Record.Bytes().View(); }

  private:
    void Begin() override {
        Record.Clear();
        Whole.clear();
    }
    void Add(std::string_view line, int lineEnd) override {
        Record.Add(line);
        if (Framed && (!Whole.empty() || !line.empty())) {
            Whole.append(line);
            Whole.append("\r\n", static_cast<std::size_t>(lineEnd));
        }
    }
    bool Holds() const override { return Record.Started(); }

    TRecordMessage Record;
    bool Framed;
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
        Rebuilt = TextExportAsMail(Stretch, options);
        return Rebuilt;
    }
    std::string_view Raw() override { return Stretch; }

  private:
    void Begin() override { Stretch.clear(); }
    void Add(std::string_view line, int) override {
        Stretch.append(line);
        Stretch += '\r';
    }
    bool Holds() const override { return Stretch.find_first_not_of(" \r") != std::string::npos; }

    std::string Stretch;
    std::string Rebuilt;  // the message as mail
};

}  // namespace

std::unique_ptr<TMessageFramer> MakeFramer(EInputKind kind, TLineFile& input, bool framed) {
    if (kind == EInputKind::MessageBase) return std::make_unique<TMessageBaseFramer>(input, framed);
    return std::make_unique<TTextExportFramer>(input);
}

}  // namespace mailfolio::archive
