#pragma once

#include <windows.h>

// Loads the library `name` ("version.dll") by its full path in the system folder, its
// dependencies from there too; null when it cannot be loaded. A bare name would not do even
// with the system folder as the only place searched: the loader first matches it against the
// modules already loaded, and the system's own modules load some libraries by bare name, the
// program's folder first, so a copy planted beside the program could be among them.
HMODULE load_from_system_folder(const wchar_t* name);

// An entry point that GetProcAddress gave, as the function type F it has; null stays null. The
// detour through a plain function type keeps GCC from warning about the cast.
template <class F> F function_cast(FARPROC proc) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}
