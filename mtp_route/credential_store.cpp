/*
 * Keeps two fixed-size secrets in one registry key of the current user, sealing each with DPAPI
 * before it is written and unsealing it after it is read. One helper does all the reading and
 * another all the writing, so both values follow the same rules, and a load succeeds only when
 * both unseal to their exact sizes. A store that fails partway deletes both values, so a
 * certificate is not left beside a key it does not belong to.
 */
#include "mtp_route/credential_store.h"

#include <shlwapi.h>
#include <wincrypt.h>

#include <vector>

#include "platform/registry_key.h"

namespace moska {

const char kCredentialsKeyPath[] = "SOFTWARE\\Vantrel Tech\\MOSKA\\Device Manager";

namespace {

const char kCertificateValue[] = "Certificate";
const char kKeyValue[] = "Key Material";

// DPAPI output, freed with LocalFree and wiped first when it held a secret.
class LocalBlob {
public:
    ~LocalBlob()
    {
        if (blob.pbData) {
            SecureZeroMemory(blob.pbData, blob.cbData);
            LocalFree(blob.pbData);
        }
    }
    DATA_BLOB blob{0, nullptr};
};

bool readProtected(HKEY key, const char *name, DWORD expectedSize, SecretBytes *out)
{
    DWORD type = 0, size = 0;
    // The sealed form is longer than the plain data, so expectedSize cannot be tested yet; the
    // 65536 limit only bounds the allocation below.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_BINARY ||
        size == 0 || size > 65536)
        return false;
    std::vector<BYTE> sealed(size);
    // The value can change between the two queries, so the type is tested again. A value that has
    // grown fails with ERROR_MORE_DATA, and one that has shrunk updates size, which the blob below
    // then uses.
    if (RegQueryValueExA(key, name, nullptr, &type, sealed.data(), &size) != ERROR_SUCCESS || type != REG_BINARY)
        return false;
    DATA_BLOB in{size, sealed.data()};
    LocalBlob plain;
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain.blob))
        return false;
    if (plain.blob.cbData != expectedSize)
        return false;
    out->assign(plain.blob.pbData, plain.blob.cbData);
    return true;
}

LONG writeProtected(HKEY key, const char *name, const BYTE *data, DWORD size)
{
    DATA_BLOB in{size, const_cast<BYTE *>(data)};
    LocalBlob sealed;
    // A failure that left no error code must not come back as 0, which StoreCredentials would read
    // as ERROR_SUCCESS.
    if (!CryptProtectData(&in, L"MOSKA device manager credential", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &sealed.blob))
        return LONG(GetLastError() ? GetLastError() : ERROR_GEN_FAILURE);
    return RegSetValueExA(key, name, 0, REG_BINARY, sealed.blob.pbData, sealed.blob.cbData);
}

}  // namespace

bool LoadCredentials(Credentials *out, bool *keyMissing)
{
    RegistryKey key;
    const bool missing =
        RegOpenKeyExA(HKEY_CURRENT_USER, kCredentialsKeyPath, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS;
    if (keyMissing)
        *keyMissing = missing;
    if (missing)
        return false;
    if (readProtected(key.get(), kCertificateValue, kCertificateSize, &out->certificate) &&
        readProtected(key.get(), kKeyValue, kKeyMaterialSize, &out->key))
        return true;
    // The certificate may already be filled when the key fails, so both are emptied.
    out->certificate.clear();
    out->key.clear();
    return false;
}

LONG StoreCredentials(const BYTE *certificate, DWORD certificateSize, const BYTE *key, DWORD keySize)
{
    if (!certificate || certificateSize != kCertificateSize || !key || keySize != kKeyMaterialSize)
        return ERROR_INVALID_PARAMETER;
    RegistryKey k;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, kCredentialsKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              k.put(), nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = writeProtected(k.get(), kCertificateValue, certificate, certificateSize);
    if (rc == ERROR_SUCCESS)
        rc = writeProtected(k.get(), kKeyValue, key, keySize);
    if (rc != ERROR_SUCCESS) {
        // No half-provisioned state: either both are there or neither.
        RegDeleteValueA(k.get(), kCertificateValue);
        RegDeleteValueA(k.get(), kKeyValue);
    }
    return rc;
}

LONG DeleteCredentials()
{
    LONG rc = RegDeleteKeyA(HKEY_CURRENT_USER, kCredentialsKeyPath);
    // An absent key is not an error, and the parents are still tried, so a repeated call can
    // finish the cleanup.
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return rc;
    // The parents go too, but only while nothing else lives in them.
    SHDeleteEmptyKeyA(HKEY_CURRENT_USER, "SOFTWARE\\Vantrel Tech\\MOSKA");
    // The inner key goes first, because this one can be empty only once MOSKA is gone.
    SHDeleteEmptyKeyA(HKEY_CURRENT_USER, "SOFTWARE\\Vantrel Tech");
    return ERROR_SUCCESS;
}

bool CredentialsPresent()
{
    // Does a full load, so values that exist but cannot be unsealed count as absent.
    Credentials c;
    return LoadCredentials(&c);
}

}  // namespace moska
