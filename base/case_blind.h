#pragma once

// Whether name begins with prefix, letter case aside (the system's ordinal case folding, the
// same for every user and locale). Every name begins with the empty prefix.
bool begins_with_case_blind(const wchar_t* name, const wchar_t* prefix);
