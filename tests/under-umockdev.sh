#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a suite under umockdev's preload, as umockdev-wrapper does: the testbeds the suite makes
# then stand for /sys in the suite itself, which umockdev's uevents need (its sender reads the
# device through /sys). A sanitized suite accepts the preloaded library ahead of its runtime.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" exec umockdev-wrapper "$@"
