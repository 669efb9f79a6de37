// A windowed idle program for the tests of the program in front: a visible window that takes
// the front as it opens and again on a message, and otherwise waits. lab_focus_tests starts
// copies of it under the names the lab's sessions go by.
//
//   lab_focus_window.exe                a top-level window
//   lab_focus_window.exe --inside HWND  a window inside another process's window (HWND in hex),
//                                       as a store app's window sits in its frame
#include <windows.h>

#include <cwchar>

namespace {

// What the tests post to bring the program to the front.
constexpr UINT take_front = WM_APP + 7;

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == take_front) {
    SetForegroundWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"quarn_lab_focus_window";
  if (!RegisterClassW(&window_class))
    return 1;
  HWND outer = nullptr;
  if (argc == 3 && std::wcscmp(argv[1], L"--inside") == 0)
    outer = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::wcstoull(argv[2], nullptr, 16)));
  else if (argc != 1)
    return 2;
  const HWND window =
      outer ? CreateWindowExW(0, window_class.lpszClassName, L"inside", WS_CHILD | WS_VISIBLE, 0, 0,
                              200, 100, outer, nullptr, instance, nullptr)
            : CreateWindowExW(0, window_class.lpszClassName, argv[0],
                              WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 320, 200, nullptr, nullptr,
                              instance, nullptr);
  if (!window)
    return 3;
  if (!outer)
    SetForegroundWindow(window);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
