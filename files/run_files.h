#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "file_system.h"
#include "line_file.h"
#include "output_folder.h"

namespace mailfolio {

// The files of one run: its input, and its output folder, into which (or into
// a folder within it) every file of the run is created with the same checks,
// so that no file of a run can be the input, one of the process's kept
// files, or reached through a link.
class TRunFiles {
  public:
    // inputName empty: the standard input; outputFolder empty: the current
    // directory. keptDescriptors: descriptors of the process whose files no
    // file of the run may be (a standard output, say).
    TRunFiles(const std::string& inputName, const std::string& outputFolder,
              const std::vector<int>& keptDescriptors, std::size_t bufferSize, TFileSystem& system);

    // Opens the input for reading, keeps it from being written, and takes the
    // output folder for the run (code 32 while another run holds it), unless
    // lockFolder is false: the caller holds the folder for several runs.
    void Open(bool lockFolder = true);

    TLineFile& Input() { return InputFile; }
    const TOutputFolder& Folder() const { return OutputFolder; }
    TFileSystem& System() const { return FileSystem; }

    // Names name in folder (the run's, or one within it) in file and creates
    // it for writing, by TLineFile::OpenWrite's checks against the input and
    // the kept files; failures name it as "folder/name".
    void Create(TLineFile& file, const TOutputFolder& folder, const std::string& name) const;
    // Opens the file name in folder to write on from offset at, by
    // TLineFile::OpenAppend's checks.
    void Append(TLineFile& file, const TOutputFolder& folder, const std::string& name,
                std::uint64_t at) const;
    // Opens the file name that the run wrote in folder to write into it in
    // place, by TLineFile::OpenPatch's checks.
    void Patch(TLineFile& file, const TOutputFolder& folder, const std::string& name) const;

    // Removes the file name in folder, when there is one and it is no folder.
    // One that is the input, or a kept file, under whatever name, is never
    // removed: that raises, saying so, before anything else of the run is
    // touched by it.
    void Remove(const TOutputFolder& folder, const std::string& name) const;

  private:
    TFileSystem& FileSystem;
    TOutputFolder OutputFolder;
    TLineFile InputFile;
    std::vector<TFileIdentity> Kept;  // files that no file of the run may be
};

// The files behind descriptors that are regular files.
std::vector<TFileIdentity> KeptFiles(TFileSystem& system, const std::vector<int>& descriptors);

// Writes bytes as the whole file name in folder, through output, with the
// run's checks.
void WriteWholeFile(const TRunFiles& files, TLineFile& output, const TOutputFolder& folder,
                    const std::string& name, std::string_view bytes);

}  // namespace mailfolio
