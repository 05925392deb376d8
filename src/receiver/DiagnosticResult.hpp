#pragma once

#include <optional>
#include <string>

namespace orvanto {

// One receiver self-check as it stands: waiting, running, or its finding.
struct DiagnosticResult {
    enum class Status { pending, running, pass, warning, fail };

    std::string id;
    std::string title;
    Status status = Status::pending;
    std::string detail;
    std::optional<std::string> remediation;
    std::optional<std::string> extendedHelp;

    // "pending", "running", "pass", "warning", "fail".
    static const char* nome(Status status);

    bool operator==(const DiagnosticResult&) const = default;
};

} // namespace orvanto
