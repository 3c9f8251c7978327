/*
 * Gives tests scratch folders, whole-file reads and writes, a replaced time zone, a dialog with a
 * preset answer, and failures caught as values. The folder and the time zone follow object
 * lifetime: the constructor makes the change and the destructor undoes it. TZ belongs to the whole
 * process, so overlapping TTimeZone objects must end in reverse order of creation.
 */
#include "test_support.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace mailfolio::test {

// Root is set only once the folder exists. If this throws, the destructor does not run, so nothing
// is removed.
TTempFolder::TTempFolder() {
#if defined(_WIN32)
    std::random_device random;
    for (int tries = 0; tries < 100 && Root.empty(); ++tries) {
        auto path =
            std::filesystem::temp_directory_path() / ("mailfolio-test-" + std::to_string(random()));
        std::error_code error;
        // create_directory returns false for a folder that is already there, so only one made here
        // is taken and the loop tries another number.
        if (std::filesystem::create_directory(path, error)) Root = path.generic_string();
    }
    if (Root.empty()) throw std::runtime_error("cannot make a temporary folder");
#else
    std::string pattern =
        (std::filesystem::temp_directory_path() / "mailfolio-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, hence a writable string.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    Root = pattern;
#endif
}

TTempFolder::~TTempFolder() {
    std::error_code ignored;
    // A test may have taken away its own rights to Root, which would stop the removal. The
    // error_code overloads keep file system errors from throwing out of the destructor.
    std::filesystem::permissions(Root, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(Root, ignored);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // After a failed open this writes nothing and the stream stays failed, so the one check below
    // covers both steps.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

#if !defined(_WIN32)
int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

std::string UnwritableFolder(const TTempFolder& scratch) {
    // Root may write anywhere but in sysfs; anyone else is stopped by the mode.
    if (geteuid() == 0) return "/sys";
    std::string folder = scratch / "unwritable";
    ::mkdir(folder.c_str(), 0555);
    return folder;
}
#endif

// Only EInOutError becomes a value; other exceptions pass through to the test.
std::optional<EInOutError> FailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EInOutError& error) {
        return error;
    }
    return std::nullopt;
}

bool TRecordingDialog::Confirm(std::string_view text, std::string_view caption) {
    Questions.push_back(std::string(caption) + "|" + std::string(text));
    return Answer;
}

void TRecordingDialog::Inform(std::string_view text) { Messages.emplace_back(text); }

#if defined(_WIN32)
TTimeZone::TTimeZone(const char* zone) {
    if (const char* now = std::getenv("TZ")) Saved = now;
    _putenv_s("TZ", zone);
}

// In the Microsoft runtime an empty value removes the variable, which restores a TZ that was not
// set.
TTimeZone::~TTimeZone() { _putenv_s("TZ", Saved ? Saved->c_str() : ""); }
#else
TTimeZone::TTimeZone(const char* zone) {
    // Copied, because the later setenv may invalidate the pointer from getenv.
    if (const char* now = std::getenv("TZ")) Saved = now;
    ::setenv("TZ", zone, 1);
    ::tzset();
}

TTimeZone::~TTimeZone() {
    // An empty optional means TZ was unset, which differs from set but empty. tzset then makes the
    // C library take up the restored zone.
    if (Saved)
        ::setenv("TZ", Saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
#endif

}  // namespace mailfolio::test
