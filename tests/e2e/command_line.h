#pragma once

#include <string>
#include <vector>

// Quotes one argument so that CommandLineToArgvW and the CRT's wmain parser give it back
// unchanged. Arguments without blanks, tabs, line feeds or quotes stay as they are.
std::wstring quote_argument(const std::wstring& argument);

// The command line for CreateProcessW: the program in quotes (argv[0] has no escapes, and a
// path cannot hold a quote), then each argument quoted, separated by one blank.
std::wstring build_command_line(const std::wstring& program,
                                const std::vector<std::wstring>& arguments);
