#include "platform/machine/MachineInfo.hpp"

#include "platform/machine/KeyValueFile.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

namespace orvanto {

namespace {

constexpr std::string_view spaces = " \t\r\n";

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(spaces);
    return std::string(text.substr(first, last - first + 1));
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// What firmware writes when the maker left a field unset.
bool placeholder(const std::string& value) {
    static constexpr std::array<std::string_view, 7> known{
        "to be filled by o.e.m.", "default string", "not specified", "not applicable",
        "system product name",    "system version", "none"};
    const std::string key = lowered(value);
    return std::find(known.begin(), known.end(), key) != known.end();
}

std::optional<std::string> nonEmpty(std::string value) {
    if (value.empty())
        return std::nullopt;
    return value;
}

} // namespace

const MachineInfo& MachineInfo::system() {
    static const MachineInfo info("/");
    return info;
}

MachineInfo::MachineInfo(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<std::string> MachineInfo::dmi(const char* field) const {
    std::ifstream in(root_ / "sys/class/dmi/id" / field);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    std::string value = trimmed(line);
    if (value.empty() || placeholder(value))
        return std::nullopt;
    return value;
}

std::optional<std::string> MachineInfo::modelIdentifier() const { return dmi("product_name"); }

std::optional<std::string> MachineInfo::modelName() const {
    const auto vendor = dmi("sys_vendor");
    if (vendor && lowered(*vendor) == "lenovo")
        if (auto version = dmi("product_version"))
            return version;
    return dmi("product_name");
}

std::optional<std::string> MachineInfo::processorBrand() const {
    std::ifstream in(root_ / "proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || trimmed(std::string_view(line).substr(0, colon)) != "model name")
            continue;
        return nonEmpty(trimmed(std::string_view(line).substr(colon + 1)));
    }
    return std::nullopt;
}

std::optional<std::string> MachineInfo::osVersion() const {
    for (const char* file : {"etc/os-release", "usr/lib/os-release"})
        if (auto name = KeyValueFile::value(root_ / file, "PRETTY_NAME"))
            if (auto value = nonEmpty(trimmed(*name)))
                return value;
    return std::nullopt;
}

std::optional<std::string> MachineInfo::osIdentity() const {
    for (const char* file : {"etc/os-release", "usr/lib/os-release"}) {
        auto id = KeyValueFile::value(root_ / file, "ID");
        if (!id || !nonEmpty(trimmed(*id))) continue;
        std::string identity = trimmed(*id);
        if (auto version = KeyValueFile::value(root_ / file, "VERSION_ID"))
            if (auto value = nonEmpty(trimmed(*version))) identity += " " + *value;
        return identity;
    }
    return std::nullopt;
}

std::optional<std::string> MachineInfo::kernelRelease() const {
    std::ifstream in(root_ / "proc/sys/kernel/osrelease");
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return nonEmpty(trimmed(line));
}

} // namespace orvanto
