// The access codes' cryptography on Linux: OpenSSL's libcrypto.
#include "core/digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>

namespace kivo {

bool Pbkdf2HmacSha256(std::string_view secret, const std::uint8_t* salt, std::size_t salt_size,
                      std::uint32_t rounds, std::uint8_t* out, std::size_t out_size) {
    // OpenSSL takes these lengths and the iteration count as int, so larger values are refused
    // before the casts below could turn them negative.
    if (rounds == 0 || rounds > static_cast<std::uint32_t>(INT_MAX) ||
        secret.size() > static_cast<std::size_t>(INT_MAX) ||
        salt_size > static_cast<std::size_t>(INT_MAX) || out_size > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    return PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()), salt,
                             static_cast<int>(salt_size), static_cast<int>(rounds), EVP_sha256(),
                             static_cast<int>(out_size), out) == 1;
}

bool SameBytesConstantTime(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    // Zero means equal; unlike memcmp, a nonzero result says nothing about which run sorts first.
    return CRYPTO_memcmp(a, b, size) == 0;
}

void WipeBytes(void* data, std::size_t size) {
    // A plain memset before the buffer's end of life could be dropped as a dead store; this call
    // is not.
    OPENSSL_cleanse(data, size);
}

}  // namespace kivo
