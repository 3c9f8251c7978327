#pragma once

#include <optional>
#include <string_view>

#include "reading_rules.h"

namespace mailfolio {

// The kinds of input: a message base and a text export, which the pages'
// mode reads, and an mbox, which the archive and the exports read too.
enum class EInputKind { MessageBase, TextExport, Mbox };

// Whether the pages' mode reads the kind.
inline bool MakesPages(EInputKind kind) { return kind != EInputKind::Mbox; }

// The rules by which a kind the pages' mode reads is read.
const TReadingRules& RulesFor(EInputKind kind);

// The kind that a type's short name names ("msb", "txt", "mbox"), if any.
std::optional<EInputKind> KindNamed(std::string_view type);

// The kind that a file name's extension tells (".msb", ".txt", ".mbox",
// ".mbx" in any letter case), if any.
std::optional<EInputKind> KindOfFile(std::string_view name);

}  // namespace mailfolio
