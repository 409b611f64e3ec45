// The tests run with libumockdev-preload in LD_PRELOAD, ahead of the
// AddressSanitizer run-time, which it would otherwise refuse. Compiled into
// the test program, so that this holds for the test discovery at build time
// as well as for ctest, whatever ASAN_OPTIONS says besides.
#if defined(__SANITIZE_ADDRESS__)
#define KIVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVO_ASAN 1
#endif
#endif

#ifdef KIVO_ASAN
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() {
    return "verify_asan_link_order=0";
}
#endif
