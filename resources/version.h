#pragma once

// The program's version, shown by the version line as major.minor.patch. The one place it is
// written: the version resource spells it from these numbers, and CMakeLists.txt reads them
// for the project's version.
#define QUARN_VERSION_MAJOR 1
#define QUARN_VERSION_MINOR 0
#define QUARN_VERSION_PATCH 3
#define QUARN_VERSION_BUILD 7

// The four numbers as one text, "1.0.3.7".
#define QUARN_DOTTED_(a, b, c, d) #a "." #b "." #c "." #d
#define QUARN_DOTTED(a, b, c, d) QUARN_DOTTED_(a, b, c, d)
#define QUARN_VERSION_TEXT                                                                         \
  QUARN_DOTTED(QUARN_VERSION_MAJOR, QUARN_VERSION_MINOR, QUARN_VERSION_PATCH, QUARN_VERSION_BUILD)

#define QUARN_PRODUCT_NAME "Quarnel"
#define QUARN_FILE_DESCRIPTION "Quarnel audio volume control"
#define QUARN_COPYRIGHT "Copyright (C) 2026 The Quarnel developers"
