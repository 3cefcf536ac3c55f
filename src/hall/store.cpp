/*
 * Chooses the store by the URL's prefix, and makes the digest and the time text in fixed forms.
 */
#include "hall/store.hpp"

#include <openssl/evp.h>

#include <ctime>

namespace kuvero::hall {

std::unique_ptr<Store> open_store(const std::string& url) {
    // "sqlite:hall.db" opens hall.db; the PostgreSQL branch passes its URL on whole.
    if (url.rfind("sqlite:", 0) == 0) return open_sqlite_store(url.substr(7));
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) return open_postgresql_store(url, 8);
    throw StoreError("the database must be sqlite:PATH or postgresql://...");
}

std::string digest_of(std::string_view bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md, &length, EVP_sha256(), nullptr) != 1)
        throw StoreError("cannot compute a SHA-256 digest");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0x3F gives "3f", so the 32 bytes become 64 characters.
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

std::string utc_now() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

}  // namespace kuvero::hall
