// The system's SETUPAPI.DLL with standard types only (see native_files.h).
// The system's interface record keeps a pointer where ours keeps the entry's
// index in the set, so the interface records are converted, and an entry is
// found again by its class and index when its details are asked for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win::native {

// Where the path begins in a detail record, on the system's side and ours.
inline constexpr std::size_t kDetailPathOffset = 4;

struct InterfaceEntry {
    std::uint8_t class_guid[16];
    std::uint32_t flags;
};

struct DeviceEntry {
    std::uint8_t class_guid[16];
    std::uint32_t instance;
};

void* LoadLibraryNamed(const char* name);
bool ReleaseLibrary(void* module);
// Whether the module is the system's SETUPAPI.DLL.
bool IsSetupApi(void* module);

// class_guid: 16 bytes laid out as a GUID, or null.
void* GetDeviceSet(const void* class_guid, const char* enumerator, void* parent,
                   std::uint32_t flags);
bool EnumInterface(void* set, const void* class_guid, std::uint32_t index, InterfaceEntry* entry);
// The path of the index'th interface of the class in the set, into a buffer of
// capacity bytes (none: only the size is asked for). *required receives the
// size a detail record needs for it: kDetailPathOffset, the path and its
// terminator.
bool InterfaceDetail(void* set, const void* class_guid, std::uint32_t index, char* path,
                     std::uint32_t capacity, std::uint32_t* required, DeviceEntry* device);
bool DestroyDeviceSet(void* set);

}  // namespace win::native
