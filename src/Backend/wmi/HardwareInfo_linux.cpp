// SPDX-License-Identifier: GPL-3.0-or-later
#include "HardwareInfo_linux.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Answers WMI-style queries for processors and video controllers from text files of the Linux
// system. The class name selects a reader, which turns the files into property maps named as WMI
// names them; other classes give an empty list. Files that are missing or unreadable lead to fewer
// instances or properties, not to errors. Every path is built on the root given at construction,
// so a directory tree of the same layout can take the place of the real one.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// No value means the file could not be opened or is empty; a blank first line gives an empty
// string instead, so callers that need text test for both.
std::optional<std::string> firstLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) {
        return std::nullopt;
    }
    return trimmed(line);
}

// Brings a sysfs id such as "0x1A2B" to the database's form, "1a2b". A missing file gives an empty
// id, for which pciName() does not search.
std::string hexId(const fs::path& path) {
    std::string id = firstLine(path).value_or("");
    if (id.starts_with("0x")) {
        id.erase(0, 2);
    }
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return id;
}

// The adapter's name from the PCI id database, where the system has one.
std::optional<std::string> pciName(const fs::path& root, const std::string& vendor,
                                   const std::string& device) {
    if (vendor.empty() || device.empty()) {
        return std::nullopt;
    }
    for (const char* database : {"usr/share/misc/pci.ids", "usr/share/hwdata/pci.ids"}) {
        std::ifstream file(root / database);
        std::string line;
        std::string vendorName;
        bool inVendor = false;
        while (file && std::getline(file, line)) {
            if (line.empty() || line[0] == '#') {
                continue;
            }
            // Vendor lines start in the first column ("1a2b  Name"), their devices follow with one
            // tab, and subsystems with two. The id takes four characters, so the vendor's name is
            // read from position 4 and the device's, behind its tab, from position 5.
            if (line[0] != '\t') {
                inVendor = line.compare(0, 4, vendor) == 0 && line.size() > 6;
                if (inVendor) {
                    vendorName = trimmed(line.substr(4));
                } else if (!vendorName.empty()) {
                    // The vendor's block ended without the device, and the rest of this file
                    // cannot add to it; the next database is tried.
                    break;
                }
            } else if (inVendor && line.size() > 7 && line[1] != '\t' &&
                       line.compare(1, 4, device) == 0) {
                return vendorName + " " + trimmed(line.substr(5));
            }
        }
    }
    return std::nullopt;
}

class LinuxHardwareInfo : public HardwareInfoSource {
public:
    explicit LinuxHardwareInfo(fs::path root) : _root(std::move(root)) {}

    std::vector<InstanceProperties> instances(const std::string& className) override {
        if (className == "Win32_Processor") {
            return processors();
        }
        if (className == "Win32_VideoController") {
            return videoControllers();
        }
        return {};
    }

private:
    // The file repeats its block for each logical CPU, so reading stops at the first model name
    // and one instance is returned. Without such a line the instance is still returned, but has no
    // name.
    std::vector<InstanceProperties> processors() const {
        std::ifstream cpuinfo(_root / "proc/cpuinfo");
        if (!cpuinfo) {
            return {};
        }
        InstanceProperties processor;
        std::string line;
        while (std::getline(cpuinfo, line)) {
            const auto colon = line.find(':');
            if (colon != std::string::npos && trimmed(line.substr(0, colon)) == "model name") {
                processor["Name"] = trimmed(line.substr(colon + 1));
                break;
            }
        }
        return {processor};
    }

    std::vector<InstanceProperties> videoControllers() const {
        // The full match leaves out connectors such as "card0-HDMI-A-1" and render nodes, which
        // sit in the same directory.
        static const std::regex card("card[0-9]+");
        std::vector<std::pair<int, fs::path>> cards;
        std::error_code error;
        // With the error code a missing directory gives an empty range instead of an exception.
        for (const auto& entry : fs::directory_iterator(_root / "sys/class/drm", error)) {
            const std::string name = entry.path().filename().string();
            if (std::regex_match(name, card)) {
                cards.emplace_back(std::stoi(name.substr(4)), entry.path() / "device");
            }
        }
        // Directory order is unspecified. Sorting by the parsed number puts card2 before card10,
        // which sorting by name would not.
        std::sort(cards.begin(), cards.end());

        std::vector<InstanceProperties> controllers;
        for (const auto& [number, device] : cards) {
            InstanceProperties controller;
            std::optional<std::string> name = firstLine(device / "product_name");
            // A blank product name counts as none and falls back to the PCI database.
            if (!name || name->empty()) {
                name = pciName(_root, hexId(device / "vendor"), hexId(device / "device"));
            }
            if (name) {
                controller["Name"] = *name;
            }
            if (const auto vram = firstLine(device / "mem_info_vram_total")) {
                try {
                    // AdapterRAM is a 32-bit property: larger sizes read as its largest value.
                    controller["AdapterRAM"] =
                        std::min<std::int64_t>(std::stoll(*vram), 0xFFFFFFFF);
                } catch (const std::exception&) {
                    // Unreadable size: the adapter counts as having none.
                }
            }
            // An adapter is listed even when neither its name nor its memory size could be read.
            controllers.push_back(std::move(controller));
        }
        return controllers;
    }

    fs::path _root;
};

} // namespace

std::unique_ptr<HardwareInfoSource> linuxHardwareInfo(const std::string& root) {
    return std::make_unique<LinuxHardwareInfo>(root);
}
