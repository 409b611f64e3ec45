// The fake platform's core: its handle table, the record of every call that
// the tests assert on, CloseHandle and the events. What each handle stands
// for (a file, a port, the library, a device set) is faked in the file of
// that thing.
#include "tests/fake/fake_backend.h"

#include <algorithm>
#include <iterator>

namespace kivo::test {

using namespace win;

FakeBackend::FakeBackend() = default;

FakeBackend::~FakeBackend() = default;

std::vector<FakeCall> FakeBackend::CallsOf(const std::string& function) const {
    std::vector<FakeCall> out;
    std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
                 [&](const FakeCall& c) { return c.function == function; });
    return out;
}

std::vector<std::string> FakeBackend::CallNames() const {
    std::vector<std::string> names;
    for (const FakeCall& c : calls_) {
        names.push_back(c.function);
    }
    return names;
}

// Counts the events not yet closed, because CloseHandle erases the entry; a test can use it to
// find leaked events.
std::size_t FakeBackend::open_events() const {
    return static_cast<std::size_t>(std::count_if(handles_.begin(), handles_.end(), [](const auto& h) {
        return h.second.kind == ObjectKind::Event;
    }));
}

void FakeBackend::Record(std::string function, std::string name, std::vector<std::uint64_t> args) {
    calls_.push_back({std::move(function), std::move(name), std::move(args)});
}

// Returns null both for an unknown handle and for one of another kind, so a caller can try one
// kind after another. The pointer goes into a std::map node: adding handles leaves it valid,
// closing this handle does not.
FakeBackend::Object* FakeBackend::Find(HANDLE handle, ObjectKind kind) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == handles_.end() || it->second.kind != kind) {
        return nullptr;
    }
    return &it->second;
}

// Values run 0x1000, 0x1004, 0x1008 and so on. The counter only moves up, so a closed handle's
// value is not handed out again and a stale handle is not found.
HANDLE FakeBackend::NewHandle(Object object) {
    const std::uintptr_t value = next_handle_;
    next_handle_ += 4;
    handles_[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

BOOL FakeBackend::CloseHandle(HANDLE hObject) {
    auto it = handles_.find(reinterpret_cast<std::uintptr_t>(hObject));
    // Recorded before the checks, so a refused close is in the record too, and before the erase,
    // while the name can still be read.
    Record("CloseHandle", it != handles_.end() ? it->second.name : "",
           {reinterpret_cast<std::uintptr_t>(hObject)});
    // Modules and device sets have release calls of their own; closing one here fails and leaves
    // it in the table.
    if (it == handles_.end() || it->second.kind == ObjectKind::Module ||
        it->second.kind == ObjectKind::DeviceSet) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    handles_.erase(it);
    return TRUE;
}

HANDLE FakeBackend::CreateEventA(void* /*lpEventAttributes*/, BOOL bManualReset, BOOL bInitialState,
                                 LPCSTR lpName) {
    Record("CreateEventA", lpName != nullptr ? lpName : "",
           {static_cast<std::uint64_t>(bManualReset), static_cast<std::uint64_t>(bInitialState)});
    // The reset mode and initial state go only into the record, not into the object. Every event
    // is named "event", which is the name CloseHandle later records, whatever lpName was.
    Object object;
    object.kind = ObjectKind::Event;
    object.name = "event";
    return NewHandle(std::move(object));
}

}  // namespace kivo::test
