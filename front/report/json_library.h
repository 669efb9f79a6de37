#pragma once

// RapidJSON as the program takes it: failures come back as values (the library never throws
// unless asked to), and no text of the standard library's strings is used.
#define RAPIDJSON_HAS_STDSTRING 0

#include <rapidjson/encodings.h>
#include <rapidjson/error/error.h>
#include <rapidjson/internal/dtoa.h>
#include <rapidjson/internal/pow10.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
