#pragma once

// String-table ids. IDS_PARAM_ERROR, IDS_CONTROL_FAILED and IDS_OUTPUT_FAILED double as the
// program's exit codes: front/command_state.h's results are defined from them.
#define IDS_HELP 40000
#define IDS_DEVICE_INFO 40001
#define IDS_DEVICE_MAP 40002
#define IDS_USAGE 40004
#define IDS_PARAM_ERROR 40005
#define IDS_CONTROL_FAILED 40006
#define IDS_OPTIONS 40007

// Texts of the commands beyond the original set.
#define IDS_OUTPUT_FAILED 40008
#define IDS_DEFAULT_LINE 40009
// Help lines of those commands, appended after the option list in the order of
// front/option_table.h; an id without a text adds nothing.
#define IDS_HELP_CONTROL_NAME 40010
#define IDS_HELP_REPORT 40011
#define IDS_HELP_SESSIONS 40012
#define IDS_HELP_DEFAULT 40013
#define IDS_HELP_WATCH 40014
// Name of the audio sessions page in the information dialog.
#define IDS_SESSIONS 40015
// The profiles: the help line of -r, then its messages.
#define IDS_HELP_RESTORE 40016
#define IDS_RESTORE_MISSING 40017
#define IDS_RESTORE_BAD_DOCUMENT 40018
#define IDS_RESTORE_UNREADABLE 40019
// A program's own device (@NAME=*): its help line, its line "Default for PROGRAM: DEVICE", and
// what that line shows in place of DEVICE when the program follows the system's default again.
#define IDS_HELP_OWN_DEVICE 40020
#define IDS_OWN_DEVICE_LINE 40021
#define IDS_OWN_DEVICE_DEFAULT 40022
// Keeping a profile (-k): its help line.
#define IDS_HELP_KEEP 40023
// The selections quarn resolves itself: the next device of a flow, the program in front.
#define IDS_HELP_NEXT_DEVICE 40024
#define IDS_HELP_FOCUS 40025
// What a profile's item came to when it was not restored: it could not be read, or the platform
// refused the change (IDS_RESTORE_MISSING: it is not there).
#define IDS_RESTORE_UNREAD 40026
#define IDS_RESTORE_REFUSED 40027
// Events as JSON lines (-e): its help line.
#define IDS_HELP_EVENTS 40028
// Holding a profile (-l): its help line, and the line of an item let go for a while.
#define IDS_HELP_HOLD 40029
#define IDS_HOLD_LET_GO 40030
