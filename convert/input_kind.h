#pragma once

#include <optional>
#include <string_view>

#include "reading_rules.h"

namespace mailfolio {

// The two kinds of input: a message base and a text export.
enum class EInputKind { MessageBase, TextExport };

// The rules by which a kind is read.
const TReadingRules& RulesFor(EInputKind kind);

// The kind that a type's short name names ("msb", "txt"), if any.
std::optional<EInputKind> KindNamed(std::string_view type);

// The kind that a file name's extension tells (".msb", ".txt" in any letter
// case), if any.
std::optional<EInputKind> KindOfFile(std::string_view name);

}  // namespace mailfolio
