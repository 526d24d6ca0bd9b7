// The usage-policy question asked at sign-on: may this user of this host
// system use the driver? The policy library answers from its own
// configuration; without one every user is allowed.
//
// Configuration: the ini file named by the environment variable
// ZELAD1_INI (no file, or no such variable: everybody is allowed).
//
//   [Policy]
//   Deny = SOMEUSER OTHERUSER    ; user IDs, blank or comma separated; * for all
//   Allow = THISUSER             ; when given, only these users (after Deny)
//
//   [System HOSTNAME]           ; the same keys for one system name
//   Deny = ...
//
// A [System <name>] section, when it matches the system name, is used in
// place of [Policy]. Names compare without regard to case.
#pragma once

#include <string>

enum class UsagePolicyAnswer { Allowed, Refused };

// The answer for a signed-on user of a system; `reason` names the rule
// that refused (for the trace).
UsagePolicyAnswer askUsagePolicy(const char* systemName, const char* userId, std::string* reason);
