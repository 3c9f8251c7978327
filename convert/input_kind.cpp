/*
 * Turns a type's short name or a file name's extension into an input kind, and a kind into its
 * reading rules or its wording. Both lookups give nothing for text they do not know, leaving that
 * case to the caller.
 */
#include "input_kind.h"

#include <strings.h>

#include "message_base.h"
#include "text_export.h"

namespace mailfolio {

namespace {

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    // The size test comes first: with a shorter text the start of the comparison would lie before
    // its first byte.
    return text.size() >= suffix.size() && strncasecmp(text.data() + text.size() - suffix.size(),
                                                       suffix.data(), suffix.size()) == 0;
}

}  // namespace

const TReadingRules& RulesFor(EInputKind kind) {
    // Every kind but MessageBase gets the text export's rules, even an mbox or a folder, so check
    // MakesPages first.
    return kind == EInputKind::MessageBase ? MessageBaseRules() : TextExportRules();
}

std::optional<EInputKind> KindNamed(std::string_view type) {
    // Matched exactly, letter case included: "MSB" names no kind here, though KindOfFile accepts
    // "A.MSB".
    if (type == "msb") return EInputKind::MessageBase;
    if (type == "txt") return EInputKind::TextExport;
    if (type == "mbox") return EInputKind::Mbox;
    if (type == "maildir") return EInputKind::Maildir;
    if (type == "eml") return EInputKind::EmlFolder;
    return std::nullopt;
}

const char* KindInWords(EInputKind kind) {
    switch (kind) {
        case EInputKind::MessageBase:
            return "a message base";
        case EInputKind::TextExport:
            return "a text export";
        case EInputKind::Mbox:
            return "an mbox";
        case EInputKind::Maildir:
            return "a Maildir";
        case EInputKind::EmlFolder:
            return "a folder of .eml files";
    }
    return "mail";
}

std::optional<EInputKind> KindOfFile(std::string_view name) {
    if (EndsWithIgnoringCase(name, ".msb")) return EInputKind::MessageBase;
    if (EndsWithIgnoringCase(name, ".txt")) return EInputKind::TextExport;
    if (EndsWithIgnoringCase(name, ".mbox") || EndsWithIgnoringCase(name, ".mbx"))
        return EInputKind::Mbox;
    // Maildir and EmlFolder never come from here; even "a.eml" gives nothing.
    return std::nullopt;
}

}  // namespace mailfolio
