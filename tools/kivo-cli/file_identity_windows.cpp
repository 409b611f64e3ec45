#include "tools/kivo-cli/file_identity.h"

#include <windows.h>

namespace kivo::cli {
namespace {

class QueryHandle {
public:
    explicit QueryHandle(HANDLE handle) : handle_(handle) {}
    ~QueryHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    QueryHandle(const QueryHandle&) = delete;
    QueryHandle& operator=(const QueryHandle&) = delete;

    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

std::uint64_t Join(DWORD high, DWORD low) {
    return (std::uint64_t{high} << 32) | low;
}

}  // namespace

FileIdentity IdentifyFile(const std::string& path) {
    FileIdentity id;
    // No access rights asked for: the attributes can be read even while
    // another program holds the file.
    QueryHandle file(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (file.Get() == INVALID_HANDLE_VALUE || ::GetFileInformationByHandle(file.Get(), &info) == 0) {
        return id;
    }
    id.exists = true;
    id.volume = info.dwVolumeSerialNumber;
    id.file = Join(info.nFileIndexHigh, info.nFileIndexLow);
    id.size = Join(info.nFileSizeHigh, info.nFileSizeLow);
    // 100 ns units since 1601; kept as they are, only compared.
    const std::uint64_t written = Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    id.modified_seconds = static_cast<std::int64_t>(written / 10000000U);
    id.modified_nanoseconds = static_cast<std::int64_t>(written % 10000000U) * 100;
    return id;
}

}  // namespace kivo::cli
