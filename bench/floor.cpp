// The floor of the job: reads the input once and creates one file per message
// holding its bytes, with the fewest system calls and no parsing at all. The
// input is cut into COUNT equal slices, File1.htm, File2.htm, ... in OUTPUT.
//   mailfolio-floor INPUT COUNT OUTPUT

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s INPUT COUNT OUTPUT\n", argv[0]);
        return 2;
    }
    int input = ::open(argv[1], O_RDONLY);
    long count = std::atol(argv[2]);
    int folder = ::open(argv[3], O_RDONLY | O_DIRECTORY);
    struct stat status;
    if (input < 0 || folder < 0 || count < 1 || ::fstat(input, &status) < 0) return 1;
    const long long slice = (status.st_size + count - 1) / count;
    static char buffer[64 * 1024];
    long file = 0;
    int out = -1;
    long long left = 0;  // bytes still due to the file open
    for (;;) {
        ssize_t n = ::read(input, buffer, sizeof buffer);
        if (n < 0) return 1;
        if (n == 0) break;
        const char* at = buffer;
        while (n > 0) {
            if (left == 0) {
                if (out >= 0 && ::close(out) < 0) return 1;
                std::string name = "File" + std::to_string(++file) + ".htm";
                out = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (out < 0) return 1;
                left = slice;
            }
            ssize_t part = n < left ? n : static_cast<ssize_t>(left);
            if (::write(out, at, static_cast<std::size_t>(part)) != part) return 1;
            at += part;
            n -= part;
            left -= part;
        }
    }
    return out >= 0 && ::close(out) < 0 ? 1 : 0;
}
