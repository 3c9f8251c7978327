#include "message_framer.h"

#include "convert/pattern.h"
#include "mime_message.h"
#include "text_export_message.h"

namespace mailfolio::archive {

namespace {

// A message base's record: the lines from its first header line on, the text
// before it being the record's own; a stretch without one holds no message.
class TMessageBaseFramer : public TMessageFramer {
  public:
    explicit TMessageBaseFramer(TLineFile& input)
        : Input(input), BodyEnd(RulesFor(EInputKind::MessageBase).BodyEnd) {}

    bool Next() override {
        Record.Clear();
        while (!Input.AtEnd()) {
            std::string_view line = Input.ReadLine();
            AnyLine = true;
            if (BodyEnd.FoundIn(line)) {
                if (Record.Started()) return true;
                continue;
            }
            Record.Add(line);
        }
        return Record.Started();
    }

    TMessageView Read(const std::string& userCharset) override {
        return ReadMimeMessage(Record.Bytes(), userCharset);
    }

  private:
    TLineFile& Input;
    const TPattern BodyEnd;
    TRecordMessage Record;
};

// A text export's message: its lines, each ending in CR; a stretch of blank
// lines holds none.
class TTextExportFramer : public TMessageFramer {
  public:
    explicit TTextExportFramer(TLineFile& input)
        : Input(input), BodyEnd(RulesFor(EInputKind::TextExport).BodyEnd) {}

    bool Next() override {
        Stretch.clear();
        while (!Input.AtEnd()) {
            std::string_view line = Input.ReadLine();
            AnyLine = true;
            if (BodyEnd.FoundIn(line)) {
                if (!Blank()) return true;
                Stretch.clear();
                continue;
            }
            Stretch.append(line);
            Stretch += '\r';
        }
        return !Blank();
    }

    TMessageView Read(const std::string& userCharset) override {
        return ReadTextExportMessage(Stretch, userCharset);
    }

  private:
    bool Blank() const { return Stretch.find_first_not_of(" \r") == std::string::npos; }

    TLineFile& Input;
    const TPattern BodyEnd;
    std::string Stretch;
};

}  // namespace

std::unique_ptr<TMessageFramer> MakeFramer(EInputKind kind, TLineFile& input) {
    if (kind == EInputKind::MessageBase) return std::make_unique<TMessageBaseFramer>(input);
    return std::make_unique<TTextExportFramer>(input);
}

}  // namespace mailfolio::archive
