// Operator passwords as salted one-way hashes: yescrypt through libxcrypt,
// stored in its own text form "$y$<parameters>$<salt>$<43-character hash>",
// which uses only "./0-9A-Za-z$" and so never holds the field separator ",".
// The parameters of a stored hash set the cost of checking it, and the
// settings file can be edited: only the parameters this program writes are
// accepted.
#include <crypt.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/Text.h"
#include "settings/Config.h"
#include "settings/Logger.h"

namespace passwords {
namespace {

constexpr std::string_view kPrefix = "$y$";
constexpr std::size_t kHashChars = 43;
constexpr std::size_t kMaxSaltChars = 86;
constexpr std::size_t kRandomBytes = 16;

bool isHashChar(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
           c == L'.' || c == L'/';
}

bool fillRandom(char* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::getrandom(buffer + done, size - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// crypt_rn of the entry with the setting (a salt or a whole stored hash);
// empty on failure. The work area is 32 KiB and lives on the heap.
std::string cryptText(std::string_view entry, const char* setting) {
    auto work = std::make_unique<crypt_data>();
    std::memset(work.get(), 0, sizeof(crypt_data));
    const std::string phrase(entry);
    const char* out = ::crypt_rn(phrase.c_str(), setting, work.get(), sizeof(crypt_data));
    std::string result = out && out[0] != '*' ? std::string(out) : std::string();
    ::explicit_bzero(work.get(), sizeof(crypt_data));
    return result;
}

// The parameter field ("j9T" and the like) of a hash text "$y$<params>$...".
std::wstring_view parametersOf(std::wstring_view text) {
    text.remove_prefix(std::min(text.size(), kPrefix.size()));
    return text.substr(0, text.find(L'$'));
}

// The parameters hash() writes: those libxcrypt chooses for its default cost.
const std::wstring& ownParameters() {
    static const std::wstring parameters = [] {
        const char random[kRandomBytes] = {};
        char salt[CRYPT_GENSALT_OUTPUT_SIZE];
        const char* setting =
            ::crypt_gensalt_rn(kPrefix.data(), 0, random, sizeof random, salt, sizeof salt);
        return setting ? std::wstring(parametersOf(platform::fromUtf8(setting))) : std::wstring();
    }();
    return parameters;
}

}  // namespace

std::wstring hash(std::wstring_view password) {
    char random[kRandomBytes];
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!fillRandom(random, sizeof random)) return {};
    const char* setting =
        ::crypt_gensalt_rn(kPrefix.data(), 0, random, sizeof random, salt, sizeof salt);
    ::explicit_bzero(random, sizeof random);
    if (!setting) return {};
    const std::string text = cryptText(platform::toUtf8(password), setting);
    if (text.empty()) return {};
    std::wstring wide = platform::fromUtf8(text);
    return hasOwnParameters(wide) ? wide : std::wstring();
}

bool isHash(std::wstring_view text) {
    if (text.size() >= Operator::kPasswordChars) return false;
    if (text.substr(0, kPrefix.size()) != L"$y$") return false;
    // The parameters, the salt and the hash, each ended or preceded by "$".
    std::size_t fields[3] = {};
    int field = 0;
    for (wchar_t c : text.substr(kPrefix.size())) {
        if (c == L'$') {
            if (++field > 2) return false;
        } else if (isHashChar(c)) {
            ++fields[field];
        } else {
            return false;
        }
    }
    return field == 2 && fields[0] > 0 && fields[1] <= kMaxSaltChars && fields[2] == kHashChars;
}

bool hasOwnParameters(std::wstring_view storedHash) {
    return isHash(storedHash) && !ownParameters().empty() &&
           parametersOf(storedHash) == ownParameters();
}

bool check(std::wstring_view storedHash, std::wstring_view entry) {
    if (storedHash.empty()) return entry.empty();
    if (!isHash(storedHash)) return false;
    if (!hasOwnParameters(storedHash)) {
        // Checking it could take seconds and gigabytes: it matches nothing.
        logLine(mainLog(), "passwords: a stored hash with the parameters %S is refused",
                std::wstring(parametersOf(storedHash)).c_str());
        return false;
    }
    const std::string stored = platform::toUtf8(storedHash);
    const std::string computed = cryptText(platform::toUtf8(entry), stored.c_str());
    if (computed.size() != stored.size()) return false;
    // Compare without an early exit.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < stored.size(); ++i)
        diff |= static_cast<unsigned char>(computed[i] ^ stored[i]);
    return diff == 0;
}

}  // namespace passwords
