#pragma once

#include <functional>
#include <string>

#include "exception.h"
#include "file_system.h"

namespace mailfolio {

// The open folder that a run writes its pages into, held for the run.
class TOutputFolder {
  public:
    // Opens path; the empty path is the current directory. A missing folder
    // raises "Invalid filename" (code 3), other failures their system code.
    TOutputFolder(const std::string& path, TFileSystem& system);
    // Opens, and first creates when missing, the folder name inside parent,
    // never through a link. A name that is no single name within parent
    // (empty, ".", "..", or holding a separator) raises "Invalid filename".
    TOutputFolder(const TOutputFolder& parent, const std::string& name);
    ~TOutputFolder();
    TOutputFolder(const TOutputFolder&) = delete;
    TOutputFolder& operator=(const TOutputFolder&) = delete;

    // Takes the folder for this run alone, until the folder is closed: while
    // another run holds it, raises the sharing violation (code 32) at once.
    void Lock();
    // Takes the folder as Lock does, but gives a holder on its way out (the
    // workers of a run that was killed) a few seconds to be gone; one that
    // still holds it then is told in words: "another run is using DIR".
    void LockWaiting() const;

    // The descriptor that page names are relative to.
    int Descriptor() const { return Fd; }
    // How failures name the file name in this folder ("out/File3.htm").
    std::string Label(const std::string& name) const;
    // How a sentence names the folder: its path, or "the current folder".
    std::string Shown() const;

  private:
    EInOutError Labelled(EInOutError error) const;

    TFileSystem& System;
    std::string Path;  // as given; "." for the current directory
    int Fd = -1;
};

// Makes name in folder a file that takes its name only once it is whole:
// write makes draft in folder, whole and closed, and draft is then renamed
// to name. Where write raises, or the rename fails (raised naming name), the
// draft is removed and nothing is named name that was not before.
void WriteThroughDraft(TFileSystem& system, const TOutputFolder& folder, const char* draft,
                       const char* name, const std::function<void()>& write);

// Creates the folder path and every missing folder above it, as mkdir -p
// does; a name on the way that is no folder raises "Not a folder" naming it.
void MakeFolders(const std::string& path, TFileSystem& system);

}  // namespace mailfolio
