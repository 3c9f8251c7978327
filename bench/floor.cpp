// The floor of the job: reads the input once and creates one file per message
// holding its bytes, with the fewest system calls and no parsing at all. The
// input is cut into COUNT equal slices, File1.htm, File2.htm, ... in OUTPUT.
// With THREADS, that many threads make a run of slices each; with "apart",
// each in a folder of its own in OUTPUT (1, 2, ...): what creating the same
// files costs when they do not all go into one folder.
//   mailfolio-floor INPUT COUNT OUTPUT [THREADS [apart]]

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Writes the slices first..last (from 0) of input, each slice bytes long,
// into folder; false when a call fails.
bool WriteSlices(int input, long long size, long long slice, long first, long last, int folder) {
    static thread_local char buffer[64 * 1024];
    long file = first;
    int out = -1;
    long long left = 0;  // bytes still due to the file open
    long long offset = first * slice;
    const long long end = last * slice < size ? last * slice : size;
    while (offset < end) {
        long long want = end - offset < static_cast<long long>(sizeof buffer)
                             ? end - offset
                             : static_cast<long long>(sizeof buffer);
        ssize_t n = ::pread(input, buffer, static_cast<std::size_t>(want), offset);
        if (n <= 0) return false;
        offset += n;
        const char* at = buffer;
        while (n > 0) {
            if (left == 0) {
                if (out >= 0 && ::close(out) < 0) return false;
                std::string name = "File" + std::to_string(++file) + ".htm";
                out = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (out < 0) return false;
                left = slice;
            }
            ssize_t part = n < left ? n : static_cast<ssize_t>(left);
            if (::write(out, at, static_cast<std::size_t>(part)) != part) return false;
            at += part;
            n -= part;
            left -= part;
        }
    }
    return out < 0 || ::close(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 6 || (argc == 6 && std::strcmp(argv[5], "apart") != 0)) {
        std::fprintf(stderr, "usage: %s INPUT COUNT OUTPUT [THREADS [apart]]\n", argv[0]);
        return 2;
    }
    int input = ::open(argv[1], O_RDONLY);
    long count = std::atol(argv[2]);
    int folder = ::open(argv[3], O_RDONLY | O_DIRECTORY);
    long threads = argc > 4 ? std::atol(argv[4]) : 1;
    const bool apart = argc == 6;
    struct stat status;
    if (input < 0 || folder < 0 || count < 1 || threads < 1 || threads > count ||
        ::fstat(input, &status) < 0)
        return 1;
    const long long slice = (status.st_size + count - 1) / count;
    std::atomic<bool> failed = false;
    std::vector<std::thread> workers;
    for (long t = 0; t < threads; ++t) {
        int into = folder;
        if (apart) {
            std::string name = std::to_string(t + 1);
            if (::mkdirat(folder, name.c_str(), 0777) < 0) return 1;
            into = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
            if (into < 0) return 1;
        }
        long first = count * t / threads, last = count * (t + 1) / threads;
        workers.emplace_back([&, into, first, last] {
            if (!WriteSlices(input, status.st_size, slice, first, last, into)) failed = true;
        });
    }
    for (std::thread& worker : workers) worker.join();
    return failed ? 1 : 0;
}
