// mailfolio.exe: the window program on Windows, on Win32 alone.

#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "files/exception.h"
#include "win32/main_window.h"
#include "win32/shell.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    using namespace mailfolio;
    try {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&controls);
        HRESULT com = CoInitialize(nullptr);
        TMainForm form(instance);
        SetBoxOwner(form.Handle());
        // "mailfolio.exe FILE", as a file type's open runs it: the file chosen.
        int count = 0;
        if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
            if (count >= 2) form.Take(arguments[1]);
            LocalFree(arguments);
        }
        // Started maximised or minimised when asked to; else as designed.
        ShowWindow(form.Handle(), show == SW_SHOWMAXIMIZED     ? SW_SHOWMAXIMIZED
                                  : show == SW_SHOWMINNOACTIVE ? SW_SHOWMINNOACTIVE
                                                               : SW_SHOWNORMAL);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (IsDialogMessageW(form.Handle(), &message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (SUCCEEDED(com)) CoUninitialize();
        return 0;
    } catch (...) {
        std::string text = ErrorBoxText(CurrentFailure().Message);
        MessageBoxW(nullptr, FromCodePage1251(text).c_str(), L"Application Error",
                    MB_ICONERROR | MB_OK | MB_TASKMODAL);
        return 1;
    }
}
