/*
 * Converts between the program's byte strings and the UTF-16 of the Windows API, and shows the
 * message boxes. The boxes share one owner window, which is null until SetBoxOwner is called.
 * Those that take text from the caller read it as code page 1251.
 */
#include "win32/shell.h"

#include "files/exception.h"
#include "window/window_rules.h"

namespace mailfolio {

namespace {

HWND BoxOwner = nullptr;

std::wstring Wide(std::string_view text, UINT codePage) {
    // A length of 0 makes the API call fail, so empty text is answered first.
    if (text.empty()) return {};
    // The first call only measures. The length is passed explicitly, so no terminator is counted
    // and the text need not have one.
    int size =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

}  // namespace

std::wstring FromCodePage1251(std::string_view text) { return Wide(text, 1251); }
std::wstring FromUtf8(std::string_view text) { return Wide(text, CP_UTF8); }

std::string ToUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

const std::wstring& ApplicationTitle() {
    static const std::wstring title = [] {
        wchar_t path[MAX_PATH + 1] = L"";
        DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring name(TitleName(std::wstring_view(path, size)));
        // Skips the first character: "MAIL" becomes "Mail". A name of one character has nothing to
        // lower.
        if (name.size() > 1) CharLowerBuffW(name.data() + 1, static_cast<DWORD>(name.size() - 1));
        return name;
    }();
    return title;
}

void SetBoxOwner(HWND owner) { BoxOwner = owner; }

int AppMessageBox(std::string_view text, std::string_view caption, UINT flags) {
    HWND active = GetActiveWindow();
    int result = MessageBoxW(BoxOwner, FromCodePage1251(text).c_str(),
                             FromCodePage1251(caption).c_str(), flags | MB_APPLMODAL);
    // The window may have been destroyed while the box was open, so it is checked before being
    // made active again.
    if (active && IsWindow(active)) SetActiveWindow(active);
    return result;
}

void ShowInformation(std::string_view text) {
    MessageBoxW(BoxOwner, FromCodePage1251(text).c_str(), ApplicationTitle().c_str(),
                MB_OK | MB_APPLMODAL);
}

void ReportCurrentException() {
    // A captured mouse would keep sending its input to the capturing window instead of the box.
    if (GetCapture()) ReleaseCapture();
    std::wstring text = FromCodePage1251(ErrorBoxText(CurrentFailure().Message));
    HWND active = GetActiveWindow();
    MessageBoxW(BoxOwner, text.c_str(), ApplicationTitle().c_str(),
                MB_ICONERROR | MB_OK | MB_APPLMODAL);
    if (active && IsWindow(active)) SetActiveWindow(active);
}

}  // namespace mailfolio
