#pragma once

// The Win32 shell: the application title, the boxes through which the
// program speaks, the event guard and the text conversions at the API.

#include <windows.h>

#include <string>
#include <string_view>

#include "window/window_rules.h"

namespace mailfolio {

class Exception;

// Code page 1251 bytes, and UTF-8, as the API's UTF-16; and back to UTF-8.
std::wstring FromCodePage1251(std::string_view text);
std::wstring FromUtf8(std::string_view text);
std::string ToUtf8(std::wstring_view text);

// The application title made from the executable's name: after the last
// backslash, cut at its first ".", every character but the first lower-cased
// by the system's rules.
const std::wstring& ApplicationTitle();

// The window that the boxes are owned by: the main window once it is made.
void SetBoxOwner(HWND owner);

// A modal message box with text and caption (code page 1251) and the
// MessageBox flags (MB_OKCANCEL for the confirmation, MB_ICONERROR for the
// error box); gives the button that closed it.
int AppMessageBox(std::string_view text, std::string_view caption, UINT flags);

// The information message: the text, captioned with the application title,
// with OK.
void ShowInformation(std::string_view text);

// The error box for the failure being handled (call it within a catch): its
// message with the final period rule, the application title, the stop icon.
void ReportCurrentException();

}  // namespace mailfolio
