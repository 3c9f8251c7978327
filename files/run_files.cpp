/*
 * Keeps the files of one run from landing on its input or on the kept files by comparing file
 * identities instead of names. The constructor gathers the identities of the kept descriptors and
 * TRunFiles::Open adds the input's, so Open has to run before files are created or removed for the
 * input to be covered. Create, Append and Patch hand that list to the TLineFile they name, while
 * Remove does its own comparison before it unlinks.
 */
#include "run_files.h"

#include "exception.h"
#include "file_flags.h"
#include "io_error.h"

namespace mailfolio {

TRunFiles::TRunFiles(const std::string& inputName, const std::string& outputFolder,
                     const std::vector<int>& keptDescriptors, std::size_t bufferSize,
                     TFileSystem& system)
    : FileSystem(system),
      OutputFolder(outputFolder, system),
      InputFile(bufferSize, system),
      Kept(KeptFiles(system, keptDescriptors)) {
    InputFile.AssignName(inputName);
}

void TRunFiles::Open(bool lockFolder) {
    InputFile.OpenRead();
    // No file of the run may overwrite the input, under whatever name it was reached.
    if (auto input = InputFile.Identity()) Kept.push_back(*input);
    if (lockFolder) OutputFolder.Lock();
}

void TRunFiles::Create(TLineFile& file, const TOutputFolder& folder,
                       const std::string& name) const {
    file.AssignName(name, folder.Descriptor(), folder.Label(name));
    file.OpenWrite(Kept);
}

void TRunFiles::Remove(const TOutputFolder& folder, const std::string& name) const {
    int descriptor = folder.Descriptor();
    if (!FileSystem.Exists(descriptor, name.c_str()) ||
        FileSystem.IsFolder(descriptor, name.c_str()))
        return;
    // Looked at without following a link or waiting on a pipe.
    TFileResult<int> opened = FileSystem.Open(descriptor, name.c_str(),
                                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (!opened.Error) {
        TFileResult<TFileStatus> status = FileSystem.Status(opened.Value);
        // Closed before the comparison, so that the throw below leaves no descriptor behind, and
        // before Unlink, because on Win32 this read handle does not share deletion and DeleteFileW
        // would fail.
        FileSystem.Close(opened.Value);
        for (const TFileIdentity& kept : Kept) {
            if (!status.Error && status.Value.Identity == kept)
                throw EInOutError("This is the input, which is never written", SharingViolation,
                                  folder.Label(name));
        }
    }
    TFileError error = FileSystem.Unlink(descriptor, name.c_str());
    // A file that vanished after the Exists check needs no removal, so NotFound passes; other
    // errors are raised under the folder's label.
    if (error && !error.Is(TFileError::EKind::NotFound)) {
        EInOutError failure = InOutError(error);
        failure.File = folder.Label(name);
        throw failure;
    }
}

void TRunFiles::Patch(TLineFile& file, const TOutputFolder& folder, const std::string& name) const {
    file.AssignName(name, folder.Descriptor(), folder.Label(name));
    file.OpenPatch(Kept);
}

void TRunFiles::Append(TLineFile& file, const TOutputFolder& folder, const std::string& name,
                       std::uint64_t at) const {
    file.AssignName(name, folder.Descriptor(), folder.Label(name));
    file.OpenAppend(at, Kept);
}

std::vector<TFileIdentity> KeptFiles(TFileSystem& system, const std::vector<int>& descriptors) {
    std::vector<TFileIdentity> kept;
    for (int fd : descriptors) {
        // A descriptor that cannot be queried, or is no regular file, is left out without an
        // error: for {1, 2}, with 1 sent to a file and 2 a console, one identity is kept.
        TFileResult<TFileStatus> status = system.Status(fd);
        if (!status.Error && status.Value.Kind == TFileStatus::EKind::Regular)
            kept.push_back(status.Value.Identity);
    }
    return kept;
}

void WriteWholeFile(const TRunFiles& files, TLineFile& output, const TOutputFolder& folder,
                    const std::string& name, std::string_view bytes) {
    files.Create(output, folder, name);
    output.Write(bytes);
    output.Close();
}

}  // namespace mailfolio
