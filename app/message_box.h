#pragma once

// Every box the window program shows: built in one place, ShowBox, and named
// here by what each one is for.

#include <QString>
#include <string_view>

namespace mailfolio {

class Exception;

// The two sets of flags of AppMessageBox that the system uses, with the values
// of the classic message box: the confirmation's and the error box's.
enum class EBoxFlags : unsigned { OkCancel = 1, IconError = 16 };
inline constexpr EBoxFlags MB_OKCANCEL = EBoxFlags::OkCancel;
inline constexpr EBoxFlags MB_ICONERROR = EBoxFlags::IconError;

// Results of AppMessageBox: the button that closed it.
enum class EBoxResult { Ok = 1, Cancel = 2 };
inline constexpr EBoxResult IDOK = EBoxResult::Ok;
inline constexpr EBoxResult IDCANCEL = EBoxResult::Cancel;

// A modal box over the whole program with text, caption and flags (MB_OKCANCEL
// or MB_ICONERROR); gives IDOK or IDCANCEL by the button that closed it.
EBoxResult AppMessageBox(std::string_view text, std::string_view caption, EBoxFlags flags);

// The information message: the text with an OK button, captioned with the
// application title; returns when it is closed in any way.
void ShowInformation(std::string_view text);

// A question with Yes and No, captioned with the application title; gives
// whether Yes closed it (Escape and the close button answer No).
bool AskYesNo(std::string_view text);

// The error box for a failure: its message (with the final period rule), the
// application title, the stop icon and OK.
void ReportException(const Exception& failure);

// Shows the exception being handled, whatever its type, as the event guard does.
void ReportCurrentException();

// The box of a start that failed: the text, the caption "Application Error",
// the stop icon and OK.
void ShowStartupError(const QString& text);

}  // namespace mailfolio
