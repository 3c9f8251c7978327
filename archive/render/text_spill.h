#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "files/line_file.h"
#include "files/run_files.h"

namespace mailfolio::archive {

// Texts added one after another and read back in the same order, most of
// them from a file of the run's folder once they pass a limit: the
// index's excerpts, read only at the end of a run and otherwise the largest
// part of what it holds for each message. Without a file, all stay here.
class TTextSpill {
  public:
    TTextSpill() = default;
    ~TTextSpill();
    // Taken over, with the file; one replaced removes its own file first.
    TTextSpill(TTextSpill&& other) noexcept { *this = std::move(other); }
    TTextSpill& operator=(TTextSpill&& other) noexcept;

    // From now on, texts past the first held bytes go to the file name in
    // folder, created by the run's checks and removed with this.
    void SpillTo(const TRunFiles& files, const TOutputFolder& folder, std::string name,
                 std::size_t held);

    void Add(std::string_view text);
    // The bytes of all texts added.
    std::uint64_t Size() const { return Total; }

    // The texts from the first on, each taken by its size.
    class TReader {
      public:
        // The next size bytes; valid until the next call.
        std::string_view Next(std::size_t size);
        void Skip(std::size_t size) { Next(size); }
        TReader(const TReader&) = delete;
        TReader& operator=(const TReader&) = delete;

        TReader(TReader&&) noexcept;
        ~TReader();

      private:
        friend class TTextSpill;
        TReader(const TTextSpill& spill, int fd) : Spill(spill), Fd(fd) {}
        // Reads on from the file until size bytes are held.
        void Fetch(std::size_t size);
        const TTextSpill& Spill;
        int Fd = -1;         // the file, while it has bytes not read
        std::string Buffer;  // read from the file, from At on not taken
        std::size_t At = 0;
        std::uint64_t FileLeft = 0;
        std::size_t PendingAt = 0;  // then the texts that stayed here
    };
    // No text is added from now on: the file is closed, to be read back.
    void Seal();
    // The texts, once sealed; as often as asked.
    TReader Read() const;

  private:
    void Remove() noexcept;

    const TRunFiles* Files = nullptr;
    const TOutputFolder* Folder = nullptr;
    std::string Name;
    std::size_t Held = 0;
    std::unique_ptr<TLineFile> File;  // open while texts go to it
    bool Created = false;
    bool Sealed = false;
    std::uint64_t FileBytes = 0;  // the texts in the file, before those in Pending
    std::uint64_t Total = 0;
    std::string Pending;  // texts not in the file
};

}  // namespace mailfolio::archive
