#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_system.h"
#include "files/line_file.h"

// What a run of the archive or of an export is asked to do, and what it did.

namespace mailfolio::archive {

struct TArchiveOptions {
    std::string InputName = {};         // empty: the standard input
    std::string OutputFolder = {};      // empty: the current directory
    std::string Charset = {};           // for text that declares none; empty: detected
    bool PreferPlain = false;           // the plain alternative shown over the HTML one
    bool Originals = true;              // each message's original saved beside its page
    TFileSystem* FileSystem = nullptr;  // null: the real system calls
    std::size_t BufferSize = TLineFile::DefaultBufferSize;
    std::vector<int> KeptDescriptors = {};  // as for a conversion run
    std::string InputLabel = {};            // the input as warnings name it; empty: InputName
    // Whether the run takes its output folder for itself; false when its
    // caller holds the folder for all the runs that write into it.
    bool LockFolder = true;
    // Told after each message: the input's bytes read so far and the messages.
    std::function<void(std::uint64_t, int)> Progress = {};
    // Archives anew even when the folder holds this input's archive, up to date.
    bool Rebuild = false;
    // The href from the archive's index to the index above it (a profile's
    // top index); empty: none.
    std::string UpIndex = {};
    // Asked after each message: true ends the run there, as if the input
    // ended there; the archive is then whole, of the messages read, and a
    // later run takes it up.
    std::function<bool()> Stop = {};
    // Threads that read messages while the run writes those before them;
    // 1: the run reads each itself. The archive's bytes are the same.
    int Threads = 1;
    // Bytes of the index's excerpts held in memory; past them, they wait for
    // the end of the run in a file of the output folder.
    std::size_t ExcerptsHeld = std::size_t{1} << 20;
};

// What a run that succeeded did.
struct TArchiveResult {
    int Messages = 0;
    // An input with no message, and pages, attachment folders and files in
    // them that an earlier run left and this one did not write.
    std::vector<std::string> Warnings;
    // The dates of its oldest and newest dated message as the index shows
    // them ("2003-03-04"); empty when none is dated.
    std::string FirstDate, LastDate;
    int SearchShards = 1;             // word files of its search
    std::vector<std::int32_t> Zones;  // of the times it shows (see ZoneNote)
    // The folder held the archive of this input and settings already, whole
    // and in the converter's zone: nothing was written.
    bool UpToDate = false;
    // The folder held the archive of this input before it grew: the run took
    // it up and added this many messages; -1 when it archived anew.
    int Added = -1;
    // Stop ended the run before the input's end.
    bool Stopped = false;
    // Files of a folder's input that hold no mail, passed over (the warnings
    // name them): the run did not read all it was given.
    int Failed = 0;
};

// "Archive complete, <count> messages"; "Archive up to date, <count>
// messages" when the run found nothing to do; "Archive updated, <added> new
// messages, <count> in all" when it took up an archive; "Archive stopped
// after <count> messages; ..." when it was stopped.
std::string ArchiveCompletionText(const TArchiveResult& result);
// The same of what ("Archive", "Export").
std::string CompletionText(std::string_view what, const TArchiveResult& result);

}  // namespace mailfolio::archive
