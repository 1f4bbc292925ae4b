// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// WMI method calls on any class: the firmware's class is one of them. Windows builds only.

#include "ComSupport_win.h"
#include "FirmwareEnvironment.h"

#include <memory>
#include <string>
#include <vector>

// The class className of the namespace namespaceName, whose instances take method calls as
// firmware instances do; throws PlatformError.
std::unique_ptr<FirmwareClass> wmiMethodClass(const std::string& namespaceName,
                                              const std::string& className);

// The object at objectPath, called with the methods of className (for a class's static methods
// the path is the class's name); throws PlatformError.
std::shared_ptr<FirmwareInstance> wmiMethodObject(const std::string& namespaceName,
                                                  const std::string& className,
                                                  const std::string& objectPath);

// A method signature's parameters in the order of their ID qualifiers; those without one come
// last, in their declared order.
std::vector<std::wstring> parameterNames(IWbemClassObject* signature);
