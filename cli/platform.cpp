#include "cli/platform.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>
#else
#include <unistd.h>
#endif

namespace mailfolio {

#if defined(_WIN32)

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

#else

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

#endif

}  // namespace mailfolio

#if defined(_WIN32)

// The arguments come as UTF-16 from the system and go on as UTF-8; what the
// converter prints goes out byte for byte, as on other systems.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, argument.data(), size, nullptr, nullptr);
        argument.resize(argument.size() - 1);
        arguments.push_back(std::move(argument));
    }
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    return mailfolio::Main(argc, pointers.data());
}

#else

int main(int argc, char** argv) { return mailfolio::Main(argc, argv); }

#endif
