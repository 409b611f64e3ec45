// What the engine asks of the system beside its devices: the version
// (scripted, since it decides how the parallel link drives its port), window
// messages (recorded), and the generator (the real backend's sequence, or
// scripted values).
#include "tests/fake/fake_backend.h"

namespace kivo::test {

using namespace win;

BOOL FakeBackend::GetVersionExA(OSVERSIONINFOA* lpVersionInformation) {
    const DWORD size = lpVersionInformation != nullptr ? lpVersionInformation->dwOSVersionInfoSize : 0;
    Record("GetVersionExA", "", {size});
    if ((size == sizeof(OSVERSIONINFOEXA) && version_ex_fails) ||
        (size == sizeof(OSVERSIONINFOA) && version_basic_fails) ||
        (size != sizeof(OSVERSIONINFOEXA) && size != sizeof(OSVERSIONINFOA))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    lpVersionInformation->dwPlatformId = version_platform;
    lpVersionInformation->dwMajorVersion = version_major;
    lpVersionInformation->dwMinorVersion = 0;
    return TRUE;
}

LRESULT FakeBackend::SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    Record("SendMessageA", "",
           {reinterpret_cast<std::uintptr_t>(hWnd), Msg, wParam, static_cast<std::uint64_t>(lParam)});
    return 0;
}

void FakeBackend::ScriptRandom(std::vector<int> values) {
    scripted_random_ = std::move(values);
    next_scripted_ = 0;
}

int FakeBackend::rand() {
    Record("rand", "", {});
    if (next_scripted_ < scripted_random_.size()) {
        return scripted_random_[next_scripted_++];
    }
    return random_.Next();
}

}  // namespace kivo::test
