#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace mailfolio::archive {

// How one attachment is saved.
struct TSavedName {
    std::string Shown;     // its own name, made safe: what the page calls it
    std::string FileName;  // the file it is saved as in the message's folder
    bool AsText = false;   // FileName is Shown + ".txt": a browser shows it as text
};

// Whether a browser opening a file of this name (by its extension) or of this
// declared type could run script or load anything: only extensions of kinds
// that browsers show inert or hand to another program pass.
bool OpensInert(std::string_view name, std::string_view type);

// The names given to one message's attachments, each safe as a file name of
// its own in the message's folder.
class TAttachmentNames {
  public:
    // A safe name for the k-th attachment (from 1) that the mail calls name,
    // declared as type: its last path component, with "/", "\", control
    // characters, bidirectional controls and a leading "." replaced by "_", at
    // most 200 bytes (cut on a character boundary, keeping the extension),
    // "attachment-<k>" with an extension for its type when nothing is left,
    // and " (2)", " (3)", ... before the extension when an earlier one has it
    // in any letter case. A name that would not open inert is saved with the
    // usual extension of its type after it when that one would ("x" of type
    // application/pdf as "x.pdf", of an unknown type as "x.bin"), else with
    // ".txt" after it.
    TSavedName Next(std::string_view name, std::string_view type, int k);
    // Keeps fileName for a file of the archive's own: no attachment gets it.
    void Reserve(std::string_view fileName);

  private:
    // The file names used, case-folded; for each name asked for, the suffix
    // number to try next, so that many clashes cost no more than one each.
    std::unordered_set<std::string> Used;
    std::unordered_map<std::string, int> NextCopy;
};

}  // namespace mailfolio::archive
