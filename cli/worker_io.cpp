#include "cli/worker_pool.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace mailfolio {

namespace {

// One read or write of at most a gigabyte (the Windows run time counts in
// unsigned int); a negative result on failure, never for an interrupted call.
long long Transfer(int fd, char* at, std::size_t size, bool reading) {
    unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    for (;;) {
#if defined(_WIN32)
        int done = reading ? ::_read(fd, at, chunk) : ::_write(fd, at, chunk);
        return done;
#else
        ssize_t done = reading ? ::read(fd, at, chunk) : ::write(fd, at, chunk);
        if (done < 0 && errno == EINTR) continue;
        return done;
#endif
    }
}

bool All(int fd, char* at, std::size_t size, bool reading) {
    while (size > 0) {
        long long done = Transfer(fd, at, size, reading);
        if (done <= 0) return false;
        at += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

bool ReadExactly(int fd, void* bytes, std::size_t size) {
    return All(fd, static_cast<char*>(bytes), size, true);
}

bool WriteAll(int fd, const void* bytes, std::size_t size) {
    return All(fd, const_cast<char*>(static_cast<const char*>(bytes)), size, false);
}

}  // namespace mailfolio
