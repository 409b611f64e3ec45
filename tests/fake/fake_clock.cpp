// Virtual time: Sleep records each pause and moves the clock on instead of
// waiting, so that a test of retries and settle pauses runs at once and can
// check every pause; the local time is whatever the test set.
#include "tests/fake/fake_backend.h"

namespace kivo::test {

using namespace win;

void FakeBackend::Sleep(DWORD dwMilliseconds) {
    Record("Sleep", "", {dwMilliseconds});
    sleeps_.push_back(dwMilliseconds);
    now_ms_ += dwMilliseconds;
}

DWORD FakeBackend::GetTickCount() {
    return static_cast<DWORD>(now_ms_);
}

void FakeBackend::GetLocalTime(SYSTEMTIME* lpSystemTime) {
    Record("GetLocalTime", "", {});
    *lpSystemTime = local_time;
}

}  // namespace kivo::test
