# SPDX-License-Identifier: GPL-3.0-or-later
# Included at the end of project() (CMAKE_PROJECT_Orvane_INCLUDE) by scripts/build-windows.sh for
# the build that the update test installs over the current one: the same program one patch
# version later.
math(EXPR PROJECT_VERSION_PATCH "${PROJECT_VERSION_PATCH} + 1")
set(PROJECT_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(Orvane_VERSION ${PROJECT_VERSION})
set(Orvane_VERSION_PATCH ${PROJECT_VERSION_PATCH})
set(CMAKE_PROJECT_VERSION ${PROJECT_VERSION})
set(CMAKE_PROJECT_VERSION_PATCH ${PROJECT_VERSION_PATCH})
