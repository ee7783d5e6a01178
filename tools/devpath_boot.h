// devpath boot: lists, creates and changes the boot manager's entries
// (Boot####, BootOrder, BootNext, Timeout) in an efivarfs directory.
#pragma once

namespace devpath {

// argv[0] is "boot"; returns the exit status.
int RunBootCommand(int argc, char **argv);

} // namespace devpath
