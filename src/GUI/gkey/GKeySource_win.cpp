// SPDX-License-Identifier: GPL-3.0-or-later
// Windows: the system's hot key; a refused key is told by its printed line only.
#include "GKeySource.h"
#include "HotKeySource.h"

std::unique_ptr<GKeySource> GKeySource::create(Pressed pressed, Shortfall) {
    return std::make_unique<HotKeySource>(std::move(pressed), HotKey::RegistrationReport{});
}
