#pragma once

#include <string>

namespace mailfolio {

// What a run that succeeded says about two quiet surprises, in the words of
// both modes.

// An input with bytes in it in which no message was found, read as the kind
// messageBase says; input as the user named it.
std::string NoMessageWarning(const std::string& input, bool messageBase);

// Pages first to last, of an earlier and longer run, left in the folder.
std::string EarlierPagesWarning(int first, int last);

}  // namespace mailfolio
