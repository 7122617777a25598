#pragma once

// The application certificate and key material that authenticate this module
// to the device manager. They are settings of the module, provisioned on the
// machine (tools: credentials provision), never part of the binary. At rest
// they are protected with DPAPI for the current user under
//   HKEY_CURRENT_USER\SOFTWARE\Vantrel Tech\MOSKA\Device Manager
// in the binary values "Certificate" and "Key Material" (docs/credentials.md).

#include <windows.h>

#include "mtp_route/secure_channel_client.h"

namespace moska {

const DWORD kCertificateType = 2;
const DWORD kCertificateSize = 100;
const DWORD kKeyMaterialSize = 4096;
extern const char kCredentialsKeyPath[];

struct Credentials {
    SecretBytes certificate;
    SecretBytes key;
};

// Reads and unprotects both values; false (and nothing kept) when either is
// missing, unreadable or of the wrong size. keyMissing, when given, tells
// whether the settings key itself is absent: none provisioned, rather than
// provisioned but unusable.
bool LoadCredentials(Credentials *out, bool *keyMissing = nullptr);
// Protects and stores both; ERROR_SUCCESS or the system error.
LONG StoreCredentials(const BYTE *certificate, DWORD certificateSize, const BYTE *key, DWORD keySize);
// Removes both values and the key; ERROR_SUCCESS also when nothing was there.
LONG DeleteCredentials();
bool CredentialsPresent();

}  // namespace moska
