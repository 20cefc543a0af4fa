#pragma once

// The engine's version as it is printed and reported to scripts.

#define VERSION_NAME "Orvane Engine"
#define VERSION_SHORT_NAME "orvane"
#define VERSION_MAJOR 3
#define VERSION_MINOR 2
#define VERSION_STATUS "alpha0"
#define VERSION_BUILD "official"
#define VERSION_NUMBER "3.2"
#define VERSION_FULL_CONFIG VERSION_NUMBER "." VERSION_STATUS
#define VERSION_FULL_BUILD VERSION_FULL_CONFIG "." VERSION_BUILD
#define VERSION_WEBSITE "https://orvane.dev"
#define VERSION_ISSUES "https://orvane.dev/issues"
// Empty: this build carries no source hash.
#define VERSION_HASH ""
