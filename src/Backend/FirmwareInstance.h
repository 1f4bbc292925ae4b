// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

// One out-parameter of a method: no value, integer, floating, text or boolean.
using OutParameter = std::variant<std::monostate, std::int64_t, double, std::string, bool>;

// The firmware object the protocol talks to.
class FirmwareInstance {
public:
    virtual ~FirmwareInstance() = default;
    // Whether the instance offers a method of that name that can be invoked; no side effect.
    virtual bool hasInvocableMethod(const std::string& name) const = 0;
    // The method's out-parameters in order. Throws PlatformError when the invocation fails.
    virtual std::vector<OutParameter> invoke(const std::string& name, std::uint32_t argument) = 0;
};
