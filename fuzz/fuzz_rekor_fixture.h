// The fixed trust of the Rekor fuzz target: a test log from a fixed label, a fixed P-256
// signer and a fixed artifact digest, so that the committed seeds (valid entries, written by
// tests/tlog/fuzz_seeds_test.cpp) verify in full. Shared by the target and the seed test.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "crypto/digest.h"
#include "fuzz_sigsum_fixture.h"

namespace orv::fuzz {

inline constexpr std::string_view kRekorLogLabel = "fuzz rekor log";
inline constexpr std::string_view kRekorOrigin = "rekor.fuzz.example";

// A test key made for this purpose only; it signs nothing outside the fuzz seeds.
inline constexpr std::string_view kRekorSignerPem =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgA9eqiFjm7T2ctLJf\n"
    "jaX99tXC7rTnoFYmu79wvFYf9fahRANCAAQZQLn2EZNJCnfpO0ZzVi2DnoryLF/L\n"
    "j/rRAi8KoEMojPhDW3KPwvrtsNG1JI/nF4ck9CcsiaApCzj63e7SXFxM\n"
    "-----END PRIVATE KEY-----\n";

inline std::array<uint8_t, 32> rekor_fuzz_digest() { return crypto::sha256(as_bytes("fuzz rekor artifact")); }

inline std::string rekor_fuzz_log_spki_base64() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> spki = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x03, 0x21, 0x00};
  const crypto::Ed25519Key key = ed25519_public_of(kRekorLogLabel);
  spki.insert(spki.end(), key.begin(), key.end());
  std::string out;
  for (size_t i = 0; i < spki.size(); i += 3) {
    const size_t n = spki.size() - i < 3 ? spki.size() - i : 3;
    uint32_t group = static_cast<uint32_t>(spki[i]) << 16;
    if (n > 1) group |= static_cast<uint32_t>(spki[i + 1]) << 8;
    if (n > 2) group |= spki[i + 2];
    out += kAlphabet[group >> 18 & 63];
    out += kAlphabet[group >> 12 & 63];
    out += n > 1 ? kAlphabet[group >> 6 & 63] : '=';
    out += n > 2 ? kAlphabet[group & 63] : '=';
  }
  return out;
}

inline std::vector<uint8_t> rekor_fuzz_signer_spki() {
  BIO* bio = BIO_new_mem_buf(kRekorSignerPem.data(), static_cast<int>(kRekorSignerPem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  unsigned char* der = nullptr;
  const int len = key == nullptr ? 0 : i2d_PUBKEY(key, &der);
  std::vector<uint8_t> out(der, der + (len > 0 ? len : 0));
  OPENSSL_free(der);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace orv::fuzz
