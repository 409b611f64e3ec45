#include "tools/kivo-cli/port_upload_state.h"

#include <nlohmann/json.hpp>

#include "tools/kivo-cli/exit_codes.h"
#include "tools/kivo-cli/child_status.h"

namespace kivo::cli {
namespace {

using Json = nlohmann::json;

// The field's value if the object has it with that type, else `fallback`:
// the lines come from another process and are read without trusting them.
std::string Text(const Json& object, const char* key, std::string fallback = {}) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

template <class T>
std::optional<T> Number(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number()) {
        return std::nullopt;
    }
    if constexpr (std::is_integral_v<T>) {
        if (!it->is_number_integer()) {
            return std::nullopt;
        }
        if constexpr (std::is_unsigned_v<T>) {
            if (it->is_number_unsigned()) return static_cast<T>(it->get<std::uint64_t>());
            return std::nullopt;
        }
        return static_cast<T>(it->get<std::int64_t>());
    }
    return static_cast<T>(it->get<double>());
}

}  // namespace

bool PortUploadState::TakeLine(const std::string& line) {
    const Json object = Json::parse(line, nullptr, false);
    if (object.is_discarded() || !object.is_object() || Text(object, "port") != port) {
        return false;
    }
    const std::string event = Text(object, "event");
    if (event == "stage") {
        stage = Text(object, "stage");
        stage_text = Text(object, "text", stage);
    } else if (event == "progress") {
        bytes = Number<std::size_t>(object, "bytes").value_or(bytes);
        total = Number<std::size_t>(object, "total").value_or(total);
        rate = Number<double>(object, "rate").value_or(rate);
    } else if (event == "result") {
        has_result = true;
        result = Number<int>(object, "result");
        exit_status = Number<int>(object, "exit_status").value_or(kExitSoftware);
        seconds = Number<double>(object, "seconds").value_or(0);
        message = Text(object, "message");
        reason = Text(object, "reason");
        if (const std::string d = Text(object, "device"); !d.empty()) {
            device = d;
        }
    }
    return true;
}

void PortUploadState::Start() {
    started = true;
    began = std::chrono::steady_clock::now();
}

void PortUploadState::End(int wait_status, const std::string& last_error_line) {
    ended = true;
    if (has_result) {
        return;
    }
    // How long it ran, as the summary of one that said shows.
    if (started) {
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
    // Died without saying how the upload ended: a failure, whatever its status.
    const int status = ExitStatusOf(wait_status);
    exit_status = status != 0 ? status : kExitSoftware;
    reason = "ended-without-result";
    message = "ended without a result: " + DescribeWaitStatus(wait_status) +
              (last_error_line.empty() ? "" : " (" + last_error_line + ")");
}

void PortUploadState::NotStarted(int stop_status) {
    ended = true;
    exit_status = stop_status;
    reason = "not-started";
    message = "not started: the run was stopped before this upload began; nothing was sent to this printer";
}

}  // namespace kivo::cli
