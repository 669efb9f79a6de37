#pragma once

// The program's version, shown by the version line as major.minor.patch.
#define QUARN_VERSION_MAJOR 1
#define QUARN_VERSION_MINOR 0
#define QUARN_VERSION_PATCH 3
#define QUARN_VERSION_BUILD 7
#define QUARN_VERSION_TEXT "1.0.3.7"

#define QUARN_PRODUCT_NAME "Quarnel"
#define QUARN_FILE_DESCRIPTION "Quarnel audio volume control"
#define QUARN_COPYRIGHT "Copyright (C) 2026 The Quarnel developers"
