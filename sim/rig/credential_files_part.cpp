// Rig part that leaves generated test credentials as two plain files, for
// provisioning them the way an integrator does: through the credentials
// command, not by writing the module's settings directly.
//
//   [credential_files]
//   seed = 42       the same generator as [credentials] and the double's accept_seed
//
// The files sit beside the device manager double in the system directory
// (CredentialFilePath), so every process of the prefix finds them under one
// name; remove deletes them.

#include <windows.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "sim/mdm/mdm_double_config.h"
#include "sim/mdm/test_credentials.h"
#include "sim/rig/rig.h"

namespace {

const char kCertificateFile[] = "moska_test_certificate.bin";
const char kKeyFile[] = "moska_test_key.bin";

void writeFile(const std::string &path, const uint8_t *data, size_t size)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data), std::streamsize(size));
    if (!f)
        throw std::runtime_error("credential_files: cannot write " + path);
}

void install(const sim::Scenario &scenario)
{
    const sim::ScenarioSection *s = scenario.first("credential_files");
    if (!s)
        return;
    uint8_t certificate[sim::kTestCertificateSize], key[sim::kTestKeySize];
    sim::GenerateTestCredentials(uint32_t(s->getNumber("seed", 1)), certificate, key);
    writeFile(sim::MdmSystemFile(kCertificateFile), certificate, sizeof certificate);
    writeFile(sim::MdmSystemFile(kKeyFile), key, sizeof key);
}

void remove()
{
    DeleteFileA(sim::MdmSystemFile(kCertificateFile).c_str());
    DeleteFileA(sim::MdmSystemFile(kKeyFile).c_str());
}

}  // namespace

MOSKA_RIG_PART("credential_files", install, remove);
