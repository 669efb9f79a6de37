#pragma once

#include <windows.h>

#include <string>

// Every byte of the file at path into bytes (which it replaces); false when the file cannot be
// opened, with GetLastError telling why. share: what others may do with the file meanwhile.
inline bool read_file_bytes(const std::wstring& path, std::string& bytes,
                            DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) {
  bytes.clear();
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0)
    bytes.append(buffer, n);
  CloseHandle(file);
  return true;
}

// The same, empty when the file cannot be read.
inline std::string read_file_bytes(const std::wstring& path) {
  std::string bytes;
  read_file_bytes(path, bytes);
  return bytes;
}

// The file at path, made anew with bytes; false when it cannot be written whole.
inline bool write_file_bytes(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  DWORD written = 0;
  const bool whole =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  CloseHandle(file);
  return whole;
}

// A new file of the user's temporary folder holding bytes, its name beginning with prefix; its
// path, empty when it cannot be made.
inline std::wstring write_temp_file(const std::string& bytes, const wchar_t* prefix) {
  wchar_t folder[MAX_PATH] = {};
  wchar_t path[MAX_PATH] = {};
  if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, prefix, 0, path) ||
      !write_file_bytes(path, bytes))
    return std::wstring();
  return path;
}
