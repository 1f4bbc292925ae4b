// SPDX-License-Identifier: GPL-3.0-or-later
// A library of no use but to be found: the hardening tests put copies where a program must not
// look for libraries.
extern "C" __declspec(dllexport) int orvanePlanted() {
    return 1;
}
