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
                Add(line);
            } else if (Holds()) {
                return true;
            } else {
                Begin();
            }
        }
        return Holds();
    }

  protected:
    TStretchFramer(TLineFile& input, EInputKind kind)
        : Input(input), BodyEnd(RulesFor(kind).BodyEnd) {}

    // A new stretch begins.
    virtual void Begin() = 0;
    virtual void Add(std::string_view line) = 0;
    // Whether the stretch holds a message.
    virtual bool Holds() const = 0;

  private:
    TLineFile& Input;
    const TPattern BodyEnd;
};

// A message base's record: the lines from its first header line on, the text
// before it being the record's own; a stretch without one holds no message.
class TMessageBaseFramer : public TStretchFramer {
  public:
    explicit TMessageBaseFramer(TLineFile& input)
        : TStretchFramer(input, EInputKind::MessageBase) {}

    TMessageView Read(const TReadOptions& options) override {
        return ReadMimeMessage(Record.Bytes(), options);
    }
    std::string_view Mail(const TReadOptions&) override { return Record.Bytes().View(); }

  private:
    void Begin() override { Record.Clear(); }
    void Add(std::string_view line) override { Record.Add(line); }
    bool Holds() const override { return Record.Started(); }

    TRecordMessage Record;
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

  private:
    void Begin() override { Stretch.clear(); }
    void Add(std::string_view line) override {
        Stretch.append(line);
        Stretch += '\r';
    }
    bool Holds() const override { return Stretch.find_first_not_of(" \r") != std::string::npos; }

    std::string Stretch;
    std::string Rebuilt;  // the message as mail
};

}  // namespace

std::unique_ptr<TMessageFramer> MakeFramer(EInputKind kind, TLineFile& input) {
    if (kind == EInputKind::MessageBase) return std::make_unique<TMessageBaseFramer>(input);
    return std::make_unique<TTextExportFramer>(input);
}

}  // namespace mailfolio::archive
