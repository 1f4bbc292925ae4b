// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <memory>

// The application object, made from the program name alone: the command line never reaches the
// toolkit, so no toolkit option (-platform, -stylesheet, -plugin ...) can be given to a program
// that runs elevated. One per process; the caller keeps it.
std::unique_ptr<QApplication> makeApplication();
