#pragma once

#include <optional>
#include <string_view>

#include "reading_rules.h"

namespace mailfolio {

// The kinds of input: a message base and a text export, which the pages'
// mode reads, and an mbox, a Maildir and a folder of .eml files, which the
// archive and the exports read too.
enum class EInputKind { MessageBase, TextExport, Mbox, Maildir, EmlFolder };

// Whether the pages' mode reads the kind.
inline bool MakesPages(EInputKind kind) {
    return kind == EInputKind::MessageBase || kind == EInputKind::TextExport;
}

// Whether an input of the kind is a folder, a message to a file.
inline bool IsFolderKind(EInputKind kind) {
    return kind == EInputKind::Maildir || kind == EInputKind::EmlFolder;
}

// How a sentence names the kind: "an mbox", "a Maildir", "a folder of .eml files".
const char* KindInWords(EInputKind kind);

// The rules by which a kind the pages' mode reads is read.
const TReadingRules& RulesFor(EInputKind kind);

// The kind that a type's short name names ("msb", "txt", "mbox",
// "maildir", "eml"), if any.
std::optional<EInputKind> KindNamed(std::string_view type);

// The kind that a file name's extension tells (".msb", ".txt", ".mbox",
// ".mbx" in any letter case), if any.
std::optional<EInputKind> KindOfFile(std::string_view name);

}  // namespace mailfolio
