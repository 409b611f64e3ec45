#include "tools/kivo-cli/file_identity.h"

#include <sys/stat.h>

namespace kivo::cli {

FileIdentity IdentifyFile(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        id.exists = true;
        id.volume = static_cast<std::uint64_t>(st.st_dev);
        id.file = static_cast<std::uint64_t>(st.st_ino);
        id.size = static_cast<std::uint64_t>(st.st_size);
        id.modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        id.modified_nanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    }
    return id;
}

}  // namespace kivo::cli
