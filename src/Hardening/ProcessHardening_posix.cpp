// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessHardening.h"

#include <unistd.h>

void restrictLibraryLoading() {}

bool runsElevated() {
    return geteuid() == 0 || geteuid() != getuid() || getegid() != getgid();
}
