#pragma once

// String-table ids. 40005 and 40006 double as the program's exit codes.
#define IDS_HELP 40000
#define IDS_DEVICE_INFO 40001
#define IDS_DEVICE_MAP 40002
#define IDS_USAGE 40004
#define IDS_PARAM_ERROR 40005
#define IDS_CONTROL_FAILED 40006
#define IDS_OPTIONS 40007
