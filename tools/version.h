// The version both tools print for --version; raise it with any change a user
// can see in the tools.
#pragma once

#define BP_TOOLS_VERSION "1.2.0"
