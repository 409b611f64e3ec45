// The access codes' cryptography on Windows: CNG's bcrypt, which gives the
// same PBKDF2-HMAC-SHA256 bytes as libcrypto.
#include "core/digest.h"

#include <windows.h>

#include <bcrypt.h>

#include <climits>

namespace kivo {
namespace {

// The algorithm provider, closed on every path.
class HmacSha256Provider {
public:
    HmacSha256Provider() {
        if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                          BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
            handle_ = nullptr;
        }
    }
    ~HmacSha256Provider() {
        if (handle_ != nullptr) {
            ::BCryptCloseAlgorithmProvider(handle_, 0);
        }
    }
    HmacSha256Provider(const HmacSha256Provider&) = delete;
    HmacSha256Provider& operator=(const HmacSha256Provider&) = delete;

    BCRYPT_ALG_HANDLE Get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

bool Pbkdf2HmacSha256(std::string_view secret, const std::uint8_t* salt, std::size_t salt_size,
                      std::uint32_t rounds, std::uint8_t* out, std::size_t out_size) {
    if (rounds == 0 || rounds > static_cast<std::uint32_t>(INT_MAX) || secret.size() > ULONG_MAX ||
        salt_size > ULONG_MAX || out_size > ULONG_MAX) {
        return false;
    }
    HmacSha256Provider provider;
    if (provider.Get() == nullptr) {
        return false;
    }
    // The call takes non-const buffers but only reads the secret and salt.
    auto* password = reinterpret_cast<PUCHAR>(const_cast<char*>(secret.data()));
    auto* salt_bytes = const_cast<PUCHAR>(salt);
    return BCRYPT_SUCCESS(::BCryptDeriveKeyPBKDF2(
        provider.Get(), password, static_cast<ULONG>(secret.size()), salt_bytes,
        static_cast<ULONG>(salt_size), rounds, out, static_cast<ULONG>(out_size), 0));
}

bool SameBytesConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    // Every byte is looked at, whatever came before; volatile keeps the
    // compiler from ending the loop at the first difference.
    volatile std::uint8_t difference = 0;
    for (std::size_t i = 0; i < size; ++i) {
        difference = static_cast<std::uint8_t>(difference | (a[i] ^ b[i]));
    }
    return difference == 0;
}

void WipeBytes(void* data, std::size_t size) {
    ::SecureZeroMemory(data, size);
}

}  // namespace kivo
