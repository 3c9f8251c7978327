#include "out_of_memory.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

#include <new>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define MAILFOLIO_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define MAILFOLIO_OWN_ALLOCATOR 1
#endif
#endif

namespace {

const char* Message = nullptr;

// Called with the result of an allocation that asked for bytes.
[[maybe_unused]] void* Checked(void* memory) {
    if (!memory && Message) {
        // The Windows run time counts in unsigned int; a message is short.
        [[maybe_unused]] auto written =
            ::write(2, Message, static_cast<unsigned>(std::strlen(Message)));
        std::_Exit(1);
    }
    return memory;
}

}  // namespace

namespace mailfolio {

#if defined(_WIN32)
// The Windows run time's allocator calls its handler when an allocation
// fails (in new mode 1, malloc's too), so every allocation of the process,
// the libraries' included, ends here.
void EndRunWhenOutOfMemory(const char* message) {
    Message = message;
    std::set_new_handler([] { Checked(nullptr); });
    // msvcrt.dll exports these two under their C++ names only.
    using TNewHandler = int(__cdecl*)(std::size_t);
    HMODULE runTime = GetModuleHandleW(L"msvcrt.dll");
    auto setMode = reinterpret_cast<int(__cdecl*)(int)>(
        reinterpret_cast<void*>(GetProcAddress(runTime, "?_set_new_mode@@YAHH@Z")));
    auto setHandler = reinterpret_cast<TNewHandler(__cdecl*)(TNewHandler)>(
        reinterpret_cast<void*>(GetProcAddress(runTime, "?_set_new_handler@@YAP6AH_K@ZP6AH0@Z@Z")));
    if (!runTime || !setMode || !setHandler) return;
    setMode(1);
    setHandler([](std::size_t) -> int {
        Checked(nullptr);
        return 0;
    });
}
#else
void EndRunWhenOutOfMemory(const char* message) { Message = message; }
#endif

}  // namespace mailfolio

#if defined(__GLIBC__) && !defined(MAILFOLIO_OWN_ALLOCATOR)
// The C library's allocator, wrapped: every allocation of the process, the
// libraries' too, comes here (the C library supports replacing these).
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) {
    void* memory = __libc_malloc(size);
    return size ? Checked(memory) : memory;
}
void* calloc(std::size_t count, std::size_t size) {
    void* memory = __libc_calloc(count, size);
    return count && size ? Checked(memory) : memory;
}
void* realloc(void* memory, std::size_t size) {
    void* moved = __libc_realloc(memory, size);
    return size ? Checked(moved) : moved;
}
void* memalign(std::size_t alignment, std::size_t size) {
    return Checked(__libc_memalign(alignment, size));
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return Checked(__libc_memalign(alignment, size));
}
int posix_memalign(void** memory, std::size_t alignment, std::size_t size) {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* aligned = Checked(__libc_memalign(alignment, size));
    if (!aligned) return ENOMEM;
    *memory = aligned;
    return 0;
}
void* valloc(std::size_t size) {
    return Checked(__libc_memalign(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)), size));
}
}
#endif
